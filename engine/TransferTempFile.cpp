#include "engine/TransferTempFile.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <random>
#include <system_error>

#include "platform/FolderWalk.h"
#include "platform/PathRoutines.h"
#include "platform/StaleTempFiles.h"

namespace {

// Blocks of 4,096 bytes straight to the kernel would cost more than the
// transfer itself.
constexpr size_t kBufferSize = 64 * 1024;

std::string FolderPrefix(const std::string& folder) {
  return WithTrailingDelimiter(folder.empty() ? "." : folder);
}

// Names with numbers of up to four hexadecimal digits, in turn from a random start.
std::function<std::string()> TempNames() {
  thread_local std::mt19937 random{std::random_device{}()};
  return [next = unsigned(random() % 0xFFFF)]() mutable {
    char text[16];
    std::snprintf(text, sizeof text, "WUPD%X.TMP", next++ % 0xFFFF + 1);
    return std::string(text);
  };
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
  TFileHandle dir = OpenFolder(prefix);
  if (!dir)
    throw std::system_error(errno, std::generic_category(), "cannot create a temporary file in " + folder);
  RemoveStaleTempFiles(dir.Get(), IsTempName);
  std::string name;
  file_ = CreateLockedTempFile(dir.Get(), TempNames(), 0666, name);
  if (!file_)
    throw std::system_error(errno, std::generic_category(), "cannot create a temporary file in " + folder);
  path_ = prefix + name;
  buffer_.reserve(kBufferSize);
}

std::unique_ptr<TTransferTempFile> TTransferTempFile::TakeOver(const std::string& folder, TFileHandle file,
                                                               const std::string& path) {
  const std::string prefix = FolderPrefix(folder);
  TFileHandle dir = OpenFolder(prefix);
  if (!dir) return nullptr;
  RemoveStaleTempFiles(dir.Get(), IsTempName);
  const auto next_name = TempNames();
  std::string name;
  for (int attempt = 0;; ++attempt) {
    if (attempt == 100) {
      errno = EEXIST;
      return nullptr;
    }
    name = next_name();
    if (MoveLockedFileInto(file.Get(), path, dir.Get(), name)) break;
    if (errno != EEXIST) return nullptr;
  }
  const TFileOffset end = SeekFile(file.Get(), 0, TSeekFrom::End);
  if (end < 0) {
    const int err = errno;
    RemoveLockedFile(file.Get(), prefix + name);
    errno = err;
    return nullptr;
  }
  std::unique_ptr<TTransferTempFile> temp(new TTransferTempFile());
  temp->path_ = prefix + name;
  temp->file_ = std::move(file);
  temp->buffer_.reserve(kBufferSize);
  temp->write_behind_ = TWriteBehind(end);
  return temp;
}

void TTransferTempFile::Keep() {
  owned_ = false;
  AllowMoveByName(file_);
}

bool TTransferTempFile::MoveOut(const std::string& path) {
  if (writing_ || !owned_) {
    errno = EBADF;
    return false;
  }
  if (!SyncFileData(file_.Get()) || !RenameLockedFile(file_.Get(), path_, path)) return false;
  path_ = path;
  owned_ = false;
  return true;
}

TTransferTempFile::~TTransferTempFile() {
  if (owned_) RemoveLockedFile(file_.Get(), path_);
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
  if (!RemoveLockedFile(file_.Get(), path_) && errno != ENOENT) return false;
  file_.Reset();
  return true;
}
