#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// What a release changes against the one before it: the earlier release
// folder's files by name, and when that release was made.
struct TPreviousRelease {
  std::string date, time;                      // its [update] date and time, UTC
  std::map<std::string, std::string> sha256s;  // of its files/, by name
};

// The release made in `folder` before; TReleaseError when it has no control
// file with a date in UTC, or no files.
TPreviousRelease ReadPreviousRelease(const std::filesystem::path& folder);

// "added", "changed" or "unchanged": `file`, named `name`, against the release before.
std::string ChangeOf(const TPreviousRelease& previous, const std::string& name,
                     const std::filesystem::path& file);
