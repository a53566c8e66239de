#include "platform/PrivateTempFolder.h"

#include <windows.h>

#include <system_error>

#include "platform/KnownFolders.h"
#include "platform/PathRoutines.h"
#include "platform/windows/SystemFiles.h"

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
