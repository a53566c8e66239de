#include "platform/PrivateTempFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/KnownFolders.h"

namespace {

[[noreturn]] void Refuse(const std::string& folder, const std::string& why, int err) {
  throw std::system_error(err, std::generic_category(), "the temporary folder " + folder + " " + why);
}

void CheckSafe(const std::string& folder, const struct stat& st, uid_t user) {
  if (!S_ISDIR(st.st_mode)) Refuse(folder, "is not a real folder (a link or a file stands there)", ENOTDIR);
  if (st.st_uid != user) Refuse(folder, "belongs to another user", EPERM);
  if (st.st_mode & (S_IWGRP | S_IWOTH)) Refuse(folder, "may be written by other users", EPERM);
}

}  // namespace

std::string PrivateTempFolder() {
  const uid_t user = geteuid();
  const std::string folder = TempFolder() + "/kvupdate-" + std::to_string(user);
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT) Refuse(folder, "cannot be examined", errno);
    // EEXIST: another process of ours won the race; the check below decides.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) Refuse(folder, "cannot be created", errno);
    if (lstat(folder.c_str(), &st) != 0) Refuse(folder, "cannot be examined", errno);
  }
  CheckSafe(folder, st, user);
  return folder;
}

bool IsBelowPrivateTempFolder(const std::string& path) {
  try {
    const std::string folder = PrivateTempFolder() + "/";
    return path.compare(0, folder.size(), folder) == 0;
  } catch (const std::system_error&) {
    return false;
  }
}

bool ForcePrivateFolders(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  struct stat st {};
  if (folder.empty() || stat(folder.c_str(), &st) == 0) return folder.empty() || S_ISDIR(st.st_mode);
  const size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0 && !ForcePrivateFolders(folder.substr(0, slash))) return false;
  return mkdir(folder.c_str(), 0700) == 0 ||
         (errno == EEXIST && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

std::string CreateFreshFolder(const std::string& prefix) {
  std::string path = prefix + "XXXXXX";
  if (!mkdtemp(path.data())) throw std::system_error(errno, std::generic_category(), "cannot create " + path);
  return path;
}
