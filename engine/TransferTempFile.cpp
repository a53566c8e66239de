#include "engine/TransferTempFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#include "platform/FileIO.h"

namespace {

// Blocks of 4,096 bytes straight to the kernel would cost more than the
// transfer itself.
constexpr size_t kBufferSize = 64 * 1024;

std::string FolderPrefix(const std::string& folder) {
  if (folder.empty()) return "./";
  return folder.back() == '/' ? folder : folder + "/";
}

}  // namespace

TTransferTempFile::TTransferTempFile(const std::string& folder) {
  // Numbers of up to four hexadecimal digits, tried in turn from a random start.
  thread_local std::mt19937 random{std::random_device{}()};
  const unsigned start = random() % 0xFFFF;
  const std::string prefix = FolderPrefix(folder);
  for (unsigned i = 0; i < 0xFFFF && fd_ < 0; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "WUPD%X.TMP", (start + i) % 0xFFFF + 1);
    path_ = prefix + name;
    fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0)
    throw std::system_error(errno, std::generic_category(), "cannot create a temporary file in " + folder);
  buffer_.reserve(kBufferSize);
}

TTransferTempFile::~TTransferTempFile() {
  if (fd_ >= 0) close(fd_);
  if (owned_) unlink(path_.c_str());
}

bool TTransferTempFile::Flush() {
  if (!WriteAll(fd_, buffer_.data(), buffer_.size())) return false;
  write_behind_.Wrote(fd_, buffer_.size());
  buffer_.clear();
  return true;
}

bool TTransferTempFile::Append(const char* data, size_t size) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  if (buffer_.size() + size > kBufferSize && !Flush()) return false;
  if (size >= kBufferSize) {
    buffer_.assign(data, data + size);
    return Flush();
  }
  buffer_.insert(buffer_.end(), data, data + size);
  return true;
}

bool TTransferTempFile::Close() {
  if (fd_ < 0) return true;
  bool ok = Flush();
  int err = errno;
  if (close(fd_) != 0 && errno != EINTR && ok) {
    ok = false;
    err = errno;
  }
  fd_ = -1;
  errno = err;
  return ok;
}

bool TTransferTempFile::Remove() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (unlink(path_.c_str()) != 0 && errno != ENOENT) {
    owned_ = false;
    return false;
  }
  owned_ = false;
  return true;
}
