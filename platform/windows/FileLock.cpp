#include "platform/FileLock.h"

#include <windows.h>

#include <system_error>

#include "platform/windows/SystemFiles.h"

// A byte-range lock on the file's first byte through a handle that nobody
// inherits: the system releases it when the handle is closed, also by the
// end of the process. The file stays shared, so that a reader (a virus
// scanner, a backup) never makes the lock look taken.

std::optional<TFileLock> TFileLock::TryAcquire(const std::string& path) {
  const HANDLE file = CreateFileW(SystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    throw std::system_error(ErrnoFromSystemError(GetLastError()), std::generic_category(),
                            "cannot open the lock " + path);
  OVERLAPPED first_byte{};
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first_byte))
    return TFileLock(reinterpret_cast<intptr_t>(file));
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION) return std::nullopt;
  throw std::system_error(ErrnoFromSystemError(error), std::generic_category(), "cannot lock " + path);
}

void TFileLock::Release() {
  if (handle_ != kNone) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNone;
}
