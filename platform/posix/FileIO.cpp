/*
 * Wraps the POSIX file calls behind handles and plain results. Failures come back as an empty
 * handle, false, -1 or nullopt instead of exceptions, and callers look to errno for the cause. The
 * read and write loops carry on after short transfers and EINTR, so a read that returns fewer
 * bytes than asked has met the end of the file.
 */
#include "platform/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/StatInfo.h"

void TFileHandle::Reset(TFileDescriptor fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool TFileHandle::Close() {
  // Closing an empty handle counts as success, so a second Close() does no harm.
  if (fd_ < 0) return true;
  // After close() the descriptor is gone whatever it says; EINTR is no failure.
  const bool ok = ::close(Release()) == 0 || errno == EINTR;
  return ok;
}

TFileHandle OpenRegularFileForReading(const std::string& path, TFileInfo* info) {
  // Without O_NONBLOCK, opening a pipe that has no writer would hang here, before fstat() could
  // turn it down.
  TFileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file) return file;
  struct stat st {};
  if (::fstat(file.Get(), &st) != 0) return TFileHandle();
  if (!S_ISREG(st.st_mode)) {
    errno = ENXIO;
    return TFileHandle();
  }
  // Regular files ignore the flag, but reads should block as usual anyway.
  const int flags = ::fcntl(file.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return TFileHandle();
  if (info) *info = InfoFromStat(st);
  return file;
}

TFileHandle OpenFileForReading(const std::string& path) {
  return TFileHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

TFileHandle OpenForAppending(const std::string& path) {
  return TFileHandle(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool PathExists(const std::string& path) {
  struct stat st {};
  // lstat() makes a dangling link count as existing; IsRegularFile() follows links instead.
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SetWriteTime(TFileDescriptor fd, const std::optional<time_t>& when) {
  // The access time stays as it is; the write time becomes now unless `when` is given.
  timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  if (when) times[1] = {*when, 0};
  return ::futimens(fd, times) == 0;
}

TByteCount ReadFully(TFileDescriptor fd, void* buf, size_t size) {
  auto* p = static_cast<char*>(buf);
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, p + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    // An error discards the count so far, though the bytes already read have moved the file
    // position.
    if (n < 0) return -1;
    if (n == 0) break;
    got += size_t(n);
  }
  return TByteCount(got);
}

TByteCount ReadFullyAt(TFileDescriptor fd, void* buf, size_t size, TFileOffset offset) {
  auto* p = static_cast<char*>(buf);
  size_t got = 0;
  while (got < size) {
    // pread() leaves the file position alone: with offset 1000 and 300 bytes got, the next piece
    // starts at 1300.
    const ssize_t n = ::pread(fd, p + got, size - got, offset + off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += size_t(n);
  }
  return TByteCount(got);
}

TFileOffset SeekFile(TFileDescriptor fd, TFileOffset offset, TSeekFrom from) {
  return ::lseek(fd, off_t(offset), from == TSeekFrom::Start ? SEEK_SET : SEEK_END);
}

bool WriteAll(TFileDescriptor fd, const void* data, size_t size) {
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so callers that report it need one.
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    size -= size_t(n);
  }
  return true;
}

TFileHandle CreateNewPrivateFile(const std::string& path) {
  TFileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  // 0600 whatever the umask.
  if (file && ::fchmod(file.Get(), 0600) != 0) {
    // unlink() may overwrite the errno of the failed fchmod().
    const int err = errno;
    ::unlink(path.c_str());
    errno = err;
    return TFileHandle();
  }
  return file;
}

std::optional<TFileInfo> PathInfo(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return InfoFromStat(st);
}

bool SyncFileData(TFileDescriptor fd) { return ::fdatasync(fd) == 0; }

bool TruncateFile(TFileDescriptor fd, TFileOffset size) {
  int r;
  do r = ::ftruncate(fd, size);
  while (r != 0 && errno == EINTR);
  return r == 0;
}
