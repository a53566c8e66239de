#include "platform/PathRoutines.h"

#include <windows.h>

#include <cctype>

#include <cstdlib>

#include "platform/windows/SystemFiles.h"
#include "platform/windows/WideText.h"

namespace {

bool IsSlash(char c) { return c == '\\' || c == '/'; }

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(SystemPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Another process may create the same level at the same moment: that is success too.
bool CreateFolder(const std::string& path) {
  return CreateDirectoryW(SystemPath(path).c_str(), nullptr) ||
         (GetLastError() == ERROR_ALREADY_EXISTS && IsFolder(path));
}

// "C:", "C:\", "\\server\share" and "\" have no level to create.
bool IsRoot(const std::string& path) {
  if (path.empty() || (path.size() == 1 && IsSlash(path[0]))) return true;
  if (path.size() <= 3 && path.size() >= 2 && path[1] == ':') return path.size() == 2 || IsSlash(path[2]);
  if (path.size() > 2 && IsSlash(path[0]) && IsSlash(path[1])) {
    // In "\\srv\share" the server ends at index 5 and no slash follows, so it is a root.
    // "\\srv\share\a" has one more slash and is a folder to create.
    const size_t server_end = path.find_first_of("/\\", 2);
    return server_end == std::string::npos || path.find_first_of("/\\", server_end + 1) == std::string::npos;
  }
  return false;
}

}  // namespace

bool MayDropFinalDelimiter(std::string_view folder) { return folder.size() > 3 && folder[1] == ':'; }

std::string WithSystemDelimiters(std::string path) { return path; }

std::string GetEnvVar(const std::string& name) {
  const wchar_t* value = _wgetenv(WideText(name).c_str());
  // An unset variable and an empty one look the same to the caller.
  return value ? Utf8Text(value) : std::string();
}

bool ForceFolders(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && IsSlash(folder.back()) && !IsRoot(folder)) folder.pop_back();
  if (IsRoot(folder) || IsFolder(folder)) return true;
  return ForceFolders(ParentFolder(folder)) && CreateFolder(folder);
}

void MakeExecutable(const std::string&) {}

bool IsAbsolutePath(std::string_view path) {
  // "C:" and "C:x" are not absolute, as they depend on the drive's current folder; a slash must
  // follow the colon.
  const bool drive = path.size() > 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                     IsPathDelimiter(path[2]);
  return drive || (path.size() > 1 && IsPathDelimiter(path[0]) && IsPathDelimiter(path[1]));
}

bool AllowOwnerToRun(const std::string&) { return true; }

void ClearReadOnlyHidden(const std::string& path) {
  const std::wstring name = SystemPath(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  const DWORD cleared = attributes & ~DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  // No attributes at all are written as FILE_ATTRIBUTE_NORMAL, since a plain 0 does not stand for
  // that. Read-only plus hidden (3) becomes NORMAL, read-only plus archive (0x21) becomes 0x20.
  if (cleared != attributes) SetFileAttributesW(name.c_str(), cleared ? cleared : FILE_ATTRIBUTE_NORMAL);
}
