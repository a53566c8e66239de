#include "platform/FileIO.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <windows.h>

#include <cerrno>
#include <climits>

#include "platform/windows/WideText.h"

// The C runtime's descriptors, opened through the UTF-16 names; each stands
// for a system handle that no started program inherits.

void TFileHandle::Reset(int fd) {
  if (fd_ >= 0) ::_close(fd_);
  fd_ = fd;
}

bool TFileHandle::Close() {
  if (fd_ < 0) return true;
  return ::_close(Release()) == 0;
}

TFileHandle OpenRegularFileForReading(const std::string& path, struct stat* info) {
  int fd = -1;
  if (_wsopen_s(&fd, WideText(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0) != 0)
    return TFileHandle();
  TFileHandle file(fd);
  struct stat st {};
  if (::fstat(file.Get(), &st) != 0) return TFileHandle();
  if (!S_ISREG(st.st_mode)) {
    errno = ENXIO;
    return TFileHandle();
  }
  if (info) *info = st;
  return file;
}

ssize_t ReadFully(int fd, void* buf, size_t size) {
  auto* p = static_cast<char*>(buf);
  size_t got = 0;
  while (got < size) {
    const unsigned chunk = unsigned(std::min<size_t>(size - got, INT_MAX));
    const int n = ::_read(fd, p + got, chunk);
    if (n < 0) return -1;
    if (n == 0) break;
    got += size_t(n);
  }
  return ssize_t(got);
}

ssize_t ReadFullyAt(int fd, void* buf, size_t size, off_t offset) {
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
    at.Offset = DWORD(where);
    at.OffsetHigh = DWORD(where >> 32);
    DWORD n = 0;
    const DWORD chunk = DWORD(std::min<size_t>(size - got, 1u << 30));
    if (!ReadFile(handle, p + got, chunk, &n, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      errno = EIO;
      return -1;
    }
    if (n == 0) break;
    got += n;
  }
  if (position >= 0) _lseeki64(fd, position, SEEK_SET);
  return ssize_t(got);
}

bool WriteAll(int fd, const void* data, size_t size) {
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const unsigned chunk = unsigned(std::min<size_t>(size, INT_MAX));
    const int n = ::_write(fd, p, chunk);
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    size -= size_t(n);
  }
  return true;
}
