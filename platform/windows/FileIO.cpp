/*
 * Opens, reads, writes, examines and removes files through Windows calls, handing out C runtime
 * descriptors. The opening functions get a system handle for the widened path and bind it to a
 * descriptor; the reading and writing functions then work on that descriptor, going back to the
 * system handle for positioned reads, write times and flushes. Failures come back as an empty
 * handle, -1, false or nullopt. Several functions also leave the cause in errno, to be read before
 * another call changes it.
 */
#include "platform/FileIO.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <windows.h>

#include <cerrno>
#include <climits>

#include "platform/windows/StatInfo.h"
#include "platform/windows/SystemFiles.h"
#include "platform/windows/WideText.h"

// The C runtime's descriptors, opened through the UTF-16 names; each stands
// for a system handle that no started program inherits.

void TFileHandle::Reset(TFileDescriptor fd) {
  if (fd_ >= 0) ::_close(fd_);
  fd_ = fd;
}

bool TFileHandle::Close() {
  // An empty handle counts as closed; otherwise the caller learns whether _close succeeded, which
  // Reset ignores.
  if (fd_ < 0) return true;
  return ::_close(Release()) == 0;
}

namespace {

// Shared for deletion too, as a Linux reader is: a file we read can still be
// replaced (renamed over) or removed meanwhile.
TFileHandle OpenShared(const std::string& path) {
  const HANDLE h = CreateFileW(WideText(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = ErrnoFromSystemError(GetLastError());
    return TFileHandle();
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  // Once bound, the descriptor owns the handle and _close closes both; only a failed binding
  // leaves the handle to be closed here.
  if (fd < 0) CloseHandle(h);
  return TFileHandle(fd);
}

}  // namespace

TFileHandle OpenRegularFileForReading(const std::string& path, TFileInfo* info) {
  TFileHandle file = OpenShared(path);
  if (!file) return file;
  struct stat st {};
  // Asking the open descriptor, not the path, makes the answer hold for the very file that will be
  // read.
  if (::fstat(file.Get(), &st) != 0) return TFileHandle();
  if (!S_ISREG(st.st_mode)) {
    errno = ENXIO;
    return TFileHandle();
  }
  if (info) *info = InfoFromStat(st);
  return file;
}

TFileHandle OpenFileForReading(const std::string& path) { return OpenShared(path); }

TFileHandle OpenForAppending(const std::string& path) {
  // With append access but no general write access, the system itself puts each write at the
  // file's current end, also when several handles append. A missing file is created.
  const HANDLE h = CreateFileW(WideText(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = ErrnoFromSystemError(GetLastError());
    return TFileHandle();
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_APPEND | _O_BINARY);
  if (fd < 0) CloseHandle(h);
  return TFileHandle(fd);
}

bool RemoveFile(const std::string& path) {
  if (DeleteFileW(WideText(path).c_str())) return true;
  errno = ErrnoFromSystemError(GetLastError());
  return false;
}

bool PathExists(const std::string& path) {
  // Folders count too, and any failure to get the attributes reads as absence.
  return GetFileAttributesW(WideText(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsRegularFile(const std::string& path) {
  const std::optional<TFileInfo> info = PathInfo(path);
  return info && info->kind == TFileKind::Regular;
}

bool SetWriteTime(TFileDescriptor fd, const std::optional<time_t>& when) {
  FILETIME written;
  if (when) {
    // From seconds since 1970 to 100 ns since 1601.
    const unsigned long long ticks = (static_cast<unsigned long long>(*when) + 11644473600ULL) * 10000000ULL;
    // The time 0 gives 116444736000000000 ticks, more than 32 bits hold, so the value is stored in
    // two halves.
    written.dwLowDateTime = DWORD(ticks);
    written.dwHighDateTime = DWORD(ticks >> 32);
  } else {
    GetSystemTimeAsFileTime(&written);
  }
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle != INVALID_HANDLE_VALUE && SetFileTime(handle, nullptr, nullptr, &written)) return true;
  errno = EIO;
  return false;
}

TByteCount ReadFully(TFileDescriptor fd, void* buf, size_t size) {
  auto* p = static_cast<char*>(buf);
  size_t got = 0;
  while (got < size) {
    // The runtime refuses counts above INT_MAX, so larger requests go in pieces.
    const unsigned chunk = unsigned(std::min<size_t>(size - got, INT_MAX));
    const int n = ::_read(fd, p + got, chunk);
    if (n < 0) return -1;
    // The end of the file is no error: the caller sees a count smaller than size. A failed read
    // gives -1 even after earlier pieces succeeded.
    if (n == 0) break;
    got += size_t(n);
  }
  return TByteCount(got);
}

TByteCount ReadFullyAt(TFileDescriptor fd, void* buf, size_t size, TFileOffset offset) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  // A read at an offset moves the handle's position: it is put back.
  const long long position = _lseeki64(fd, 0, SEEK_CUR);
  auto* p = static_cast<char*>(buf);
  size_t got = 0;
  while (got < size) {
    OVERLAPPED at{};
    const unsigned long long where = static_cast<unsigned long long>(offset) + got;
    // The offset travels in two halves: 4294967296 (2^32) becomes Offset 0 and OffsetHigh 1.
    at.Offset = DWORD(where);
    at.OffsetHigh = DWORD(where >> 32);
    DWORD n = 0;
    const DWORD chunk = DWORD(std::min<size_t>(size - got, 1u << 30));
    if (!ReadFile(handle, p + got, chunk, &n, &at)) {
      // A read starting at or past the end can fail with this code instead of returning 0 bytes;
      // both end the loop with what was got.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      errno = EIO;
      return -1;
    }
    if (n == 0) break;
    got += n;
  }
  if (position >= 0) _lseeki64(fd, position, SEEK_SET);
  return TByteCount(got);
}

TFileOffset SeekFile(TFileDescriptor fd, TFileOffset offset, TSeekFrom from) {
  return _lseeki64(fd, offset, from == TSeekFrom::Start ? SEEK_SET : SEEK_END);
}

bool WriteAll(TFileDescriptor fd, const void* data, size_t size) {
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const unsigned chunk = unsigned(std::min<size_t>(size, INT_MAX));
    const int n = ::_write(fd, p, chunk);
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so one is supplied; otherwise the caller would report a
      // stale error.
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    size -= size_t(n);
  }
  return true;
}

// The user's own folders are closed to others by their access lists, which a
// new file inherits.
TFileHandle CreateNewPrivateFile(const std::string& path) {
  // CREATE_NEW fails when the name is taken, and share mode 0 keeps others from opening the file
  // while this handle is open.
  return DescriptorOf(CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

std::optional<TFileInfo> PathInfo(const std::string& path) {
  struct _stat64 st {};
  if (_wstat64(WideText(path).c_str(), &st) != 0) return std::nullopt;
  return InfoFromStat(st);
}

bool SyncFileData(TFileDescriptor fd) { return FlushFileBuffers(SystemHandle(fd)) || Failed(); }

bool TruncateFile(TFileDescriptor fd, TFileOffset size) {
  // _chsize_s returns its error code, which is copied to errno. A size beyond the present end
  // lengthens the file with zeros.
  if (const errno_t err = _chsize_s(fd, size)) {
    errno = err;
    return false;
  }
  return true;
}
