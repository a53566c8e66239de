#pragma once
#include <optional>
#include <string>

#include "platform/DriveBus.h"

// Test hooks of SuiteLocations: which executable the suite's folders are found
// from, and where its drive's bus type is looked up. nullopt restores the real one.
void OverrideExecutablePathForTesting(std::optional<std::string> path);
void OverrideDriveBusSourcesForTesting(std::optional<DriveBusSources> sources);
