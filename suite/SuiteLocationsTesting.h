#pragma once
#include <optional>
#include <string>

// Test hook of SuiteLocations: which executable the suite's folders are found
// from (its drive's bus: platform/DriveBusTesting.h). nullopt restores the real one.
void OverrideExecutablePathForTesting(std::optional<std::string> path);
