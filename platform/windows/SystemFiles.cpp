/*
 * Connects the C runtime's view of files with that of Windows: system errors become errno values,
 * UTF-8 paths become long absolute names, and descriptors and handles are converted into each
 * other. CreateHeldFile asks for the DELETE right because RenameOpenFile and RemoveOpenFile need
 * it on the handle they are given. Failed reads the thread's last error, so it has to run directly
 * after the call that failed.
 */
#include "platform/windows/SystemFiles.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/windows/WideText.h"

int ErrnoFromSystemError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_BAD_PATHNAME:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_SUPPORTED:
      return ENOTSUP;
    // Callers get EIO for an unlisted code; one that must be told apart needs its own case above.
    default:
      return EIO;
  }
}

bool Failed() {
  errno = ErrnoFromSystemError(GetLastError());
  return false;
}

std::wstring SystemPath(const std::string& path) {
  const std::wstring wide = WideText(path);
  if (wide.empty()) return wide;
  // The system takes such names literally, so they are passed on without being made absolute
  // again.
  if (wide.starts_with(L"\\\\?\\")) return wide;
  // With no buffer the result is the size needed including the terminator; the second call returns
  // the length without it. Success therefore means `got` is below `n`, and otherwise the plain
  // name is used.
  const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return wide;
  full.resize(got);
  // Network names need their own form: "\\server\share\f" becomes "\\?\UNC\server\share\f", while
  // "C:\f" becomes "\\?\C:\f".
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

HANDLE SystemHandle(int fd) {
  // The descriptor still owns the handle, so callers must not close what they get here.
  return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

std::wstring PathOfOpenFile(int fd) {
  const HANDLE h = SystemHandle(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return {};
  }
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, path.data(), DWORD(path.size()), FILE_NAME_NORMALIZED);
    if (n == 0) {
      Failed();
      return {};
    }
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    // When the buffer is too small, `n` counts the terminator as well. A path of 300 characters
    // reports 301, the buffer grows to 302, and the next round returns 300.
    path.resize(n + 1);
  }
}

TFileHandle DescriptorOf(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE || !handle) {
    Failed();
    return TFileHandle();
  }
  // From here on a valid descriptor owns the handle, and closing the descriptor closes both.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (fd < 0) {
    // errno is saved so that the cleanup cannot hide why no descriptor was made.
    const int err = errno;
    CloseHandle(handle);
    errno = err;
  }
  return TFileHandle(fd);
}

TFileHandle CreateHeldFile(const std::wstring& path) {
  return DescriptorOf(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool RenameOpenFile(int fd, const std::wstring& target, bool replace) {
  // The name goes to the kernel as it is: the NT form of the long name.
  std::wstring name = target;
  if (name.starts_with(L"\\\\?\\")) name.replace(0, 4, L"\\??\\");
  // The name follows the structure in the same block, so the buffer is sized for both. Lengths are
  // in bytes: a name of 10 characters gives a FileNameLength of 20.
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = replace;
  info->RootDirectory = nullptr;
  info->FileNameLength = DWORD(name.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, name.data(), info->FileNameLength);
  if (SetFileInformationByHandle(SystemHandle(fd), FileRenameInfo, info, DWORD(buffer.size()))) return true;
  return Failed();
}

bool RemoveOpenFile(int fd) {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = TRUE;
  if (SetFileInformationByHandle(SystemHandle(fd), FileDispositionInfo, &info, sizeof info)) return true;
  return Failed();
}
