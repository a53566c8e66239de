#pragma once
#include <cstdint>
#include <string>

// The program's log file: the engine's log, kept per user outside the
// Documents folder, and bounded by a rotation when the program starts.

// <user state folder>/kvupdate/KVUpdate.log; empty when the user has no such
// folder (no home).
std::string DefaultLogFile();

inline constexpr uint64_t kLogFileBound = 1024 * 1024;
inline constexpr const char* kRotatedLogSuffix = ".1";

// A log of `bound` bytes or more becomes its ".1" (replacing an older one), so
// that a log and its predecessor hold at most about twice the bound. False
// when it had to be rotated and could not be.
bool RotateLogFile(const std::string& path, uint64_t bound = kLogFileBound);

// The log file of this run of the program: `chosen` (--log; a relative name
// counts from the current folder), else the default, rotated first. Empty when
// there is none.
std::string PrepareLogFile(const std::string& chosen);
