#include "engine/Checksums.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Opened without blocking, so a named pipe cannot stall the check.
int OpenForReading(const std::string& file) {
  return ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

}  // namespace

int32_t FileCheckSum(const std::string& file) {
  uint32_t sum = 0xFFFFFFFFu;
  int fd = OpenForReading(file);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    unsigned char block[4096];
    while (true) {
      ssize_t got = ::read(fd, block, sizeof block);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      for (ssize_t i = 0; i < got; ++i) sum += block[i];
      if (size_t(got) < sizeof block) break;
    }
  }
  ::close(fd);
  return static_cast<int32_t>(sum);
}

int32_t FileSizeLow32(const std::string& file) {
  int fd = OpenForReading(file);
  if (fd < 0) return -1;
  struct stat st;
  int rc = ::fstat(fd, &st);
  ::close(fd);
  if (rc != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int32_t>(uint32_t(uint64_t(st.st_size)));
}
