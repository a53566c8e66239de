#pragma once
#include <optional>
#include <string>

#include "platform/FileLock.h"

// One update run at a time holds an installation: two runs would download
// into the same names of the private temporary folder and unpack into the
// same folders. The lock is a file in the private temporary folder named by
// the identity of the program folder, so every path to one installation
// meets the same lock and two installations never share one.

// The lock file of the installation in `program_folder`. Throws
// std::system_error when the private temporary folder cannot be used or the
// program folder cannot be examined.
std::string InstallationLockPath(const std::string& program_folder);

// The installation's lock for this run, held until it is destroyed; none when
// another run holds it. Throws as InstallationLockPath does, or when the lock
// file cannot be opened.
std::optional<TFileLock> HoldInstallation(const std::string& program_folder);
