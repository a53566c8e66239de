#include "platform/StaleTempFiles.h"

#include <windows.h>

#include <cerrno>

#include "platform/FolderWalk.h"
#include "platform/windows/SystemFiles.h"
#include "platform/windows/WideText.h"

TFileHandle CreateLockedTempFile(int folder, const std::function<std::string()>& make_name, mode_t,
                                 std::string& name) {
  const std::wstring dir = PathOfOpenFile(folder);
  if (dir.empty()) return TFileHandle();
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = make_name();
    TFileHandle file = CreateHeldFile(dir + L"\\" + WideText(name));
    if (file || errno != EEXIST) return file;
  }
  errno = EEXIST;
  return TFileHandle();
}

TFileHandle CreateUnnamedTempFile(int, mode_t) {
  errno = ENOTSUP;
  return TFileHandle();
}

bool NameUnnamedTempFile(int, int, const std::function<std::string()>&, std::string&) {
  errno = ENOTSUP;
  return false;
}

void RemoveStaleTempFiles(int folder, const std::function<bool(std::string_view)>& is_temp_name) {
  const std::wstring dir = PathOfOpenFile(folder);
  if (dir.empty()) return;
  WIN32_FIND_DATAW entry;
  const HANDLE listing =
      FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (listing == INVALID_HANDLE_VALUE) return;
  do {
    // Links and folders are never taken for temporary files.
    if (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    // A live writer's handle refuses the deletion; the removal is the test.
    if (is_temp_name(Utf8Text(entry.cFileName))) DeleteFileW((dir + L"\\" + entry.cFileName).c_str());
  } while (FindNextFileW(listing, &entry));
  FindClose(listing);
}

void RemoveStaleTempFiles(const std::string& folder,
                          const std::function<bool(std::string_view)>& is_temp_name) {
  TFileHandle dir = OpenFolder(folder);
  if (dir) RemoveStaleTempFiles(dir.Get(), is_temp_name);
}
