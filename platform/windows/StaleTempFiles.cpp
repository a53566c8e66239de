#include "platform/StaleTempFiles.h"

#include <windows.h>

#include <cerrno>

#include "platform/FolderWalk.h"
#include "platform/windows/StatInfo.h"
#include "platform/windows/SystemFiles.h"
#include "platform/windows/WideText.h"

TFileHandle CreateLockedTempFile(TFileDescriptor folder, const std::function<std::string()>& make_name,
                                 TPermissionBits, std::string& name) {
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

TFileHandle CreateUnnamedTempFile(TFileDescriptor, TPermissionBits) {
  errno = ENOTSUP;
  return TFileHandle();
}

bool NameUnnamedTempFile(int, int, const std::function<std::string()>&, std::string&) {
  errno = ENOTSUP;
  return false;
}

TFileHandle OpenLockedTempFile(const std::string& path, TFileInfo* info) {
  // Held as a new one is: a writer that still holds it refuses the sharing.
  TFileHandle file = DescriptorOf(CreateFileW(SystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) {
    if (errno == EACCES && GetLastError() == ERROR_SHARING_VIOLATION) errno = EWOULDBLOCK;
    return file;
  }
  BY_HANDLE_FILE_INFORMATION kind{};
  struct stat st {};
  if (!GetFileInformationByHandle(SystemHandle(file.Get()), &kind) || fstat(file.Get(), &st) != 0) {
    Failed();
    return TFileHandle();
  }
  if (kind.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
    errno = ENXIO;
    return TFileHandle();
  }
  if (info) *info = InfoFromStat(st);
  return file;
}

// Renamed through its handle, the file moved is always the one held.
bool MoveLockedFileInto(int file, const std::string&, int folder, const std::string& name) {
  const std::wstring dir = PathOfOpenFile(folder);
  // Does not replace: an existing file of that name makes the move fail, unlike in
  // RenameLockedFile.
  return !dir.empty() && RenameOpenFile(file, dir + L"\\" + WideText(name), false);
}

bool RenameLockedFile(int file, const std::string&, const std::string& target) {
  return RenameOpenFile(file, SystemPath(target), true);
}

// A rename by path needs delete access, which the held handle does not share, so the hold has to
// be given up first.
void AllowMoveByName(TFileHandle& file) { file.Reset(); }

bool RemoveLockedFile(int file, const std::string&) { return RemoveOpenFile(file); }

bool RemoveStaleTempFiles(int folder, const std::function<bool(std::string_view)>& is_temp_name,
                          std::vector<std::string>* left) {
  const std::wstring dir = PathOfOpenFile(folder);
  if (dir.empty()) return false;
  WIN32_FIND_DATAW entry;
  const HANDLE listing =
      FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (listing == INVALID_HANDLE_VALUE) return false;
  do {
    const std::string name = Utf8Text(entry.cFileName);
    // In a do-while loop, continue goes to the condition, so the next entry is still fetched.
    if (name == "." || name == "..") continue;
    // Links and folders are never taken for temporary files. A live writer's
    // handle refuses the deletion; the removal is the test.
    const bool may_be_temp =
        !(entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    if (may_be_temp && is_temp_name(name) && DeleteFileW((dir + L"\\" + entry.cFileName).c_str())) continue;
    // Whatever remains is reported, including folders, links and files with other names, not just
    // temporary files that could not be deleted.
    if (left) left->push_back(name);
  } while (FindNextFileW(listing, &entry));
  // Read before FindClose, which could change the error code. The result says whether the listing
  // reached its end, not whether every deletion worked.
  const bool whole = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(listing);
  return whole;
}

void RemoveStaleTempFiles(const std::string& folder,
                          const std::function<bool(std::string_view)>& is_temp_name) {
  TFileHandle dir = OpenFolder(folder);
  if (dir) RemoveStaleTempFiles(dir.Get(), is_temp_name);
}
