#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/DriveBus.h"

// Test hooks of SuiteLocations: which executable the suite's folders are found
// from, and where its drive's bus type is looked up. nullopt restores the real one.
void OverrideExecutablePathForTesting(std::optional<std::string> path);
#ifdef _WIN32
// What the storage query answers for the drive that holds a path. Network
// paths and drives are still told by the system, and never asked.
using DriveBusQuery = std::function<uint8_t(const std::string& path)>;
void OverrideDriveBusQueryForTesting(std::optional<DriveBusQuery> query);
#else
void OverrideDriveBusSourcesForTesting(std::optional<DriveBusSources> sources);
#endif
