#include "platform/FileLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

// An open file description lock: one per open of the file, so that two holders
// in one process exclude each other too, and unlike flock it is the
// descriptor's alone, which close-on-exec keeps from started programs.

std::optional<TFileLock> TFileLock::TryAcquire(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open the lock " + path);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &whole) == 0) return TFileLock(fd);
  const int err = errno;
  close(fd);
  if (err == EAGAIN || err == EACCES) return std::nullopt;
  throw std::system_error(err, std::generic_category(), "cannot lock " + path);
}

void TFileLock::Release() {
  if (handle_ != kNone) close(int(handle_));
  handle_ = kNone;
}
