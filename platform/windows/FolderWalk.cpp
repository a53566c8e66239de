#include "platform/FolderWalk.h"

#include <windows.h>

#include <cerrno>

#include "platform/windows/SystemFiles.h"
#include "platform/windows/WideText.h"

namespace {

// A folder handle that lets others do everything in it, as a descriptor
// of a folder does; a link on the way is opened as itself, never followed.
TFileHandle OpenFolderHandle(const std::wstring& path, bool follow) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  TFileHandle folder = DescriptorOf(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                nullptr, OPEN_EXISTING, flags, nullptr));
  if (!folder) return folder;
  // The attributes are asked of the open handle, so they belong to what was opened and not to what
  // the path may name later.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(SystemHandle(folder.Get()), &info)) {
    Failed();
    return TFileHandle();
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    errno = ELOOP;
    return TFileHandle();
  }
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = ENOTDIR;
    return TFileHandle();
  }
  return folder;
}

}  // namespace

TFileHandle OpenFolder(const std::string& path) { return OpenFolderHandle(SystemPath(path), true); }

TFileHandle OpenFolderBelow(TFileDescriptor base, std::string_view relative, bool create,
                            const std::function<void(TFileDescriptor folder)>& created_in) {
  std::wstring current = PathOfOpenFile(base);
  if (current.empty()) return TFileHandle();
  TFileHandle folder = OpenFolderHandle(current, true);
  while (folder && !relative.empty()) {
    const size_t slash = relative.find_first_of("/\\");
    const std::string level(relative.substr(0, slash));
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    if (level.empty() || level == ".") continue;
    if (level == ".." || level.find(':') != std::string::npos) {
      errno = EINVAL;
      return TFileHandle();
    }
    const std::wstring next_path = current + L"\\" + WideText(level);
    TFileHandle next = OpenFolderHandle(next_path, false);
    if (!next && errno == ENOENT && create) {
      // Another process may make the same level at the same moment.
      if (CreateDirectoryW(next_path.c_str(), nullptr)) {
        if (created_in) created_in(folder.Get());
      } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
        Failed();
        return TFileHandle();
      }
      next = OpenFolderHandle(next_path, false);
    }
    if (!next) return next;
    folder = std::move(next);
    current = next_path;
  }
  return folder;
}
