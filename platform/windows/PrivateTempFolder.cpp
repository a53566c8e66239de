#include "platform/PrivateTempFolder.h"

#include <windows.h>

#include <random>
#include <system_error>

#include "platform/KnownFolders.h"
#include "platform/PathRoutines.h"
#include "platform/windows/SystemFiles.h"
#include "platform/windows/WideText.h"

// The system's temporary folder is already the user's own there (below the
// profile, other users may not enter it): no folder of our own is needed.

std::string PrivateTempFolder() {
  const std::string folder = TempFolder();
  const DWORD attributes = GetFileAttributesW(SystemPath(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    throw std::system_error(ENOTDIR, std::generic_category(),
                            "the temporary folder " + folder + " is not a folder");
  return folder;
}

bool IsBelowPrivateTempFolder(const std::string& path) {
  try {
    // Both in the system's long form, so that "/" and "\" and the case of
    // the letters do not matter.
    const std::wstring folder = SystemPath(PrivateTempFolder()) + L"\\";
    const std::wstring full = SystemPath(path);
    return full.size() > folder.size() &&
           CompareStringOrdinal(full.c_str(), int(folder.size()), folder.c_str(), int(folder.size()), TRUE) ==
               CSTR_EQUAL;
  } catch (const std::system_error&) {
    return false;
  }
}

bool ForcePrivateFolders(const std::string& path) {
  return IsBelowPrivateTempFolder(path) && ForceFolders(path);
}

std::string CreateFreshFolder(const std::string& prefix) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = prefix;
    for (int i = 0; i < 6; ++i) path += kLetters[random() % (sizeof kLetters - 1)];
    if (CreateDirectoryW(SystemPath(path).c_str(), nullptr)) return path;
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      const int err = ErrnoFromSystemError(GetLastError());
      throw std::system_error(err, std::generic_category(), "cannot create " + path);
    }
  }
  throw std::system_error(EEXIST, std::generic_category(), "cannot create " + prefix + "XXXXXX");
}
