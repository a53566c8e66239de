#pragma once
#include <optional>

#ifdef _WIN32
#include <cstdint>
#include <functional>
#include <string>
#else
#include "platform/posix/DriveBusSources.h"
#endif

// The test seam of platform/DriveBus.h: what answers in place of the system.
#ifdef _WIN32
// The storage query's answer for the drive that holds a path, nullopt to ask
// the system. Network paths and drives are still told by the system, and
// never asked.
using DriveBusFake = std::function<std::optional<uint8_t>(const std::string& path)>;
#else
// A mount table and a sysfs tree of the test's own.
using DriveBusFake = DriveBusSources;
#endif

// nullopt restores the system's answers.
void OverrideDriveBusForTesting(std::optional<DriveBusFake> fake);
