#include "engine/Checksums.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

TReadOnlyFile::TReadOnlyFile(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
  struct stat st;
  if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
    regular_ = true;
    size_ = uint64_t(st.st_size);
  }
}

TReadOnlyFile::~TReadOnlyFile() {
  if (fd_ >= 0) ::close(fd_);
}

int32_t FileCheckSum(const std::string& file) { return FileCheckSum(TReadOnlyFile(file)); }

int32_t FileCheckSum(const TReadOnlyFile& file) {
  if (!file.Opened()) return -1;
  uint32_t sum = 0xFFFFFFFFu;
  if (file.Regular()) {
    unsigned char block[4096];
    off_t offset = 0;
    while (true) {
      ssize_t got = ::pread(file.Descriptor(), block, sizeof block, offset);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      for (ssize_t i = 0; i < got; ++i) sum += block[i];
      if (size_t(got) < sizeof block) break;
      offset += got;
    }
  }
  return static_cast<int32_t>(sum);
}

int32_t FileSizeLow32(const std::string& file) { return FileSizeLow32(TReadOnlyFile(file)); }

int32_t FileSizeLow32(const TReadOnlyFile& file) {
  if (!file.Regular()) return -1;
  return static_cast<int32_t>(uint32_t(file.Size()));
}
