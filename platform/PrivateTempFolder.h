#pragma once
#include <string>

// The temporary folder of the user running the program:
// "<$TMPDIR, else /tmp>/kvupdate-<uid>", without a trailing '/'. The shared
// folder lets every local user plant or swap files, and what the updater puts
// there (archives, components, the restart helper) it later trusts, so it is
// created with mode 0700 and used only while it is a real directory owned by
// this user that nobody else may write to. Throws std::system_error naming the
// folder and the reason otherwise; there is no fallback to the shared folder.
std::string PrivateTempFolder();

// True when `path` lies below the private temporary folder (which then exists
// and is safe); never throws.
bool IsBelowPrivateTempFolder(const std::string& path);

// Creates a folder below the private temporary folder with mode 0700, and every
// missing level between; true when it exists as a folder afterwards.
bool ForcePrivateFolders(const std::string& path);

// Creates a new folder named `prefix` followed by six random characters, which
// nobody else had, with mode 0700; returns its path. Throws std::system_error.
std::string CreateFreshFolder(const std::string& prefix);
