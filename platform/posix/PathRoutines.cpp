#include "platform/PathRoutines.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Another process may create the same level at the same moment: that is success too.
bool CreateFolder(const std::string& path) {
  return mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && IsFolder(path));
}

}  // namespace

bool MayDropFinalDelimiter(std::string_view folder) { return folder.size() > 1 && folder.front() == '/'; }

std::string WithSystemDelimiters(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string GetEnvVar(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

bool ForceFolders(const std::string& path) {
  if (path.empty()) return true;
  std::string folder = path;
  if (folder.back() == '/') folder.pop_back();
  // The root (what is left of "/") always exists; a short relative name is a
  // folder like any other and is created.
  if (folder.empty() || IsFolder(folder)) return true;
  return ForceFolders(ParentFolder(folder)) && CreateFolder(folder);
}

void MakeExecutable(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const mode_t mode = st.st_mode & 07777;
  chmod(path.c_str(), mode | S_IXUSR | ((mode & S_IRGRP) ? S_IXGRP : 0) | ((mode & S_IROTH) ? S_IXOTH : 0));
}

bool IsAbsolutePath(std::string_view path) { return !path.empty() && path.front() == '/'; }

bool AllowOwnerToRun(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && chmod(path.c_str(), (st.st_mode & 07777) | S_IXUSR) == 0;
}

void ClearReadOnlyHidden(const std::string& path) {
  struct stat st;
  // Only a file: a folder's bits are not the file's attributes.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
}
