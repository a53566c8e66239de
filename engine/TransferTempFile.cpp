#include "engine/TransferTempFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include "platform/StaleTempFiles.h"

namespace {

// Blocks of 4,096 bytes straight to the kernel would cost more than the
// transfer itself.
constexpr size_t kBufferSize = 64 * 1024;

std::string FolderPrefix(const std::string& folder) {
  if (folder.empty()) return "./";
  return folder.back() == '/' ? folder : folder + "/";
}

}  // namespace

bool TTransferTempFile::IsTempName(std::string_view name) {
  if (name.size() < 9 || name.size() > 12 || name.substr(0, 4) != "WUPD" ||
      name.substr(name.size() - 4) != ".TMP")
    return false;
  for (char c : name.substr(4, name.size() - 8))
    if (!std::isxdigit(static_cast<unsigned char>(c)) || std::islower(static_cast<unsigned char>(c)))
      return false;
  return true;
}

TTransferTempFile::TTransferTempFile(const std::string& folder) {
  const std::string prefix = FolderPrefix(folder);
  TFileHandle dir(open(prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir)
    throw std::system_error(errno, std::generic_category(), "cannot create a temporary file in " + folder);
  RemoveStaleTempFiles(dir.Get(), IsTempName);
  // Numbers of up to four hexadecimal digits, tried in turn from a random start.
  thread_local std::mt19937 random{std::random_device{}()};
  unsigned next = random() % 0xFFFF;
  std::string name;
  file_ = CreateLockedTempFile(
      dir.Get(),
      [&next] {
        char text[16];
        std::snprintf(text, sizeof text, "WUPD%X.TMP", next++ % 0xFFFF + 1);
        return std::string(text);
      },
      0666, name);
  if (!file_)
    throw std::system_error(errno, std::generic_category(), "cannot create a temporary file in " + folder);
  path_ = prefix + name;
  buffer_.reserve(kBufferSize);
}

TTransferTempFile::~TTransferTempFile() {
  if (owned_) unlink(path_.c_str());
}

bool TTransferTempFile::Flush() {
  if (!WriteAll(file_.Get(), buffer_.data(), buffer_.size())) return false;
  write_behind_.Wrote(file_.Get(), buffer_.size());
  buffer_.clear();
  return true;
}

bool TTransferTempFile::Append(const char* data, size_t size) {
  if (!writing_) {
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
  if (!writing_) return true;
  writing_ = false;
  if (!Flush()) return false;
  // Closing a second descriptor reports what closing the file would (a network
  // file system writes back on close) while the first keeps the lock.
  TFileHandle probe(dup(file_.Get()));
  return probe && probe.Close();
}

bool TTransferTempFile::Remove() {
  writing_ = false;
  owned_ = false;
  if (unlink(path_.c_str()) != 0 && errno != ENOENT) return false;
  file_.Reset();
  return true;
}
