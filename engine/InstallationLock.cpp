/*
 * Names a lock file after the device and index of the program folder, not its path text, and tries
 * to take the lock on that file.
 */
#include "engine/InstallationLock.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/FilePlacement.h"
#include "platform/PrivateTempFolder.h"

std::string InstallationLockPath(const std::string& program_folder) {
  const std::optional<TFileIdentity> identity = FileIdentity(program_folder);
  if (!identity)
    throw std::system_error(errno, std::generic_category(),
                            "cannot examine the program folder " + program_folder);
  // At most 10 + 16 + 1 + 16 + 5 = 48 characters and the terminator, as a 64-bit number has up to
  // 16 hexadecimal digits. Device 16 and index 255 give "/KVUpdate-10-ff.lock".
  char name[64];
  std::snprintf(name, sizeof name, "/KVUpdate-%llx-%llx.lock",
                static_cast<unsigned long long>(identity->device),
                static_cast<unsigned long long>(identity->index));
  return PrivateTempFolder() + name;
}

std::optional<TFileLock> HoldInstallation(const std::string& program_folder) {
  return TFileLock::TryAcquire(InstallationLockPath(program_folder));
}
