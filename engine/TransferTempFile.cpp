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
    // The remainder plus 1 stays within 1 to FFFF: next = 0xFFFE gives FFFF and the following call
    // gives 1, so a name never outgrows the 12 characters IsTempName accepts.
    std::snprintf(text, sizeof text, "WUPD%X.TMP", next++ % 0xFFFF + 1);
    return std::string(text);
  };
}

// Moves the locked `file` at `path` into `dir` under the first free name of these files.
bool MoveToTempName(TFileDescriptor file, const std::string& path, TFileDescriptor dir, std::string& name) {
  const auto next_name = TempNames();
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = next_name();
    if (MoveLockedFileInto(file, path, dir, name)) return true;
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

}  // namespace

bool TTransferTempFile::IsTempName(std::string_view name) {
  if (name.size() < 9 || name.size() > 12 || name.substr(0, 4) != "WUPD" ||
      name.substr(name.size() - 4) != ".TMP")
    return false;
  // Only upper-case digits pass, as %X prints them: WUPD1A.TMP is accepted, WUPD1a.TMP is not.
  for (char c : name.substr(4, name.size() - 8))
    if (!std::isxdigit(static_cast<unsigned char>(c)) || std::islower(static_cast<unsigned char>(c)))
      return false;
  return true;
}

TTransferTempFile::TTransferTempFile(const std::string& folder, bool sweep) {
  const std::string prefix = FolderPrefix(folder);
  TFileHandle dir = OpenFolder(prefix);
  if (!dir)
    throw std::system_error(errno, std::generic_category(), "cannot create a temporary file in " + folder);
  if (sweep) RemoveStaleTempFiles(dir.Get(), IsTempName);
  std::string name;
  file_ = CreateLockedTempFile(dir.Get(), TempNames(), 0666, name);
  if (!file_)
    throw std::system_error(errno, std::generic_category(), "cannot create a temporary file in " + folder);
  path_ = prefix + name;
  home_ = prefix;
  buffer_.reserve(kBufferSize);
}

std::unique_ptr<TTransferTempFile> TTransferTempFile::TakeOver(const std::string& folder, TFileHandle file,
                                                               const std::string& path) {
  const std::string prefix = FolderPrefix(folder);
  TFileHandle dir = OpenFolder(prefix);
  if (!dir) return nullptr;
  RemoveStaleTempFiles(dir.Get(), IsTempName);
  std::string name;
  if (!MoveToTempName(file.Get(), path, dir.Get(), name)) return nullptr;
  const TFileOffset end = SeekFile(file.Get(), 0, TSeekFrom::End);
  if (end < 0) {
    const int err = errno;
    RemoveLockedFile(file.Get(), prefix + name);
    errno = err;
    return nullptr;
  }
  std::unique_ptr<TTransferTempFile> temp(new TTransferTempFile());
  temp->path_ = prefix + name;
  temp->home_ = prefix;
  temp->file_ = std::move(file);
  temp->buffer_.reserve(kBufferSize);
  temp->write_behind_ = TWriteBehind(end);
  temp->size_ = temp->durable_ = end;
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
  if (!SyncFileData(file_.Get())) return false;
  if (path != path_ && !RenameLockedFile(file_.Get(), path_, path)) return false;
  path_ = path;
  owned_ = false;
  return true;
}

TTransferTempFile::~TTransferTempFile() {
  if (owned_) RemoveLockedFile(file_.Get(), path_);
}

bool TTransferTempFile::MoveInto(const std::string& folder, const std::string& name) {
  const std::string prefix = FolderPrefix(folder);
  TFileHandle dir = OpenFolder(prefix);
  if (!dir || !MoveLockedFileInto(file_.Get(), path_, dir.Get(), name)) return false;
  path_ = prefix + name;
  return true;
}

bool TTransferTempFile::MoveHome() {
  TFileHandle dir = OpenFolder(home_);
  std::string name;
  if (!dir || !MoveToTempName(file_.Get(), path_, dir.Get(), name)) return false;
  path_ = home_ + name;
  return true;
}

void TTransferTempFile::WhenDurable(std::function<void(int64_t)> on_durable) {
  on_durable_ = std::move(on_durable);
  durable_at_ = std::chrono::steady_clock::now();
}

bool TTransferTempFile::Flush() {
  if (!WriteAll(file_.Get(), buffer_.data(), buffer_.size())) return false;
  write_behind_.Wrote(file_.Get(), buffer_.size());
  size_ += int64_t(buffer_.size());
  buffer_.clear();
  return FlushToDiskWhenDue();
}

// Both bounds, so that neither a fast network nor a slow one flushes often.
bool TTransferTempFile::FlushToDiskWhenDue() {
  if (!on_durable_ || size_ - durable_ < kDurableBytes) return true;
  const auto now = std::chrono::steady_clock::now();
  if (now - durable_at_ < kDurableInterval) return true;
  if (!SyncFileData(file_.Get())) return false;
  durable_ = size_;
  durable_at_ = now;
  on_durable_(durable_);
  return true;
}

bool TTransferTempFile::Append(const char* data, size_t size) {
  if (!writing_) {
    errno = EBADF;
    return false;
  }
  // With 60,000 bytes held, 10,000 more would make 70,000, above 65,536, so the 60,000 go out
  // first.
  if (buffer_.size() + size > kBufferSize && !Flush()) return false;
  // The buffer is empty here: any held bytes plus this size exceed the limit and were flushed
  // above, so assign loses nothing.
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
  on_durable_ = nullptr;  // whoever keeps the closed file flushes it
  if (!Flush()) return false;
  // Closing a second descriptor reports what closing the file would (a network
  // file system writes back on close) while the first keeps the lock.
  TFileHandle probe(dup(file_.Get()));
  return probe && probe.Close();
}

bool TTransferTempFile::Remove() {
  writing_ = false;
  owned_ = false;
  // A file already gone counts as removed. The handle is reset only afterwards, so the lock covers
  // the deletion.
  if (!RemoveLockedFile(file_.Get(), path_) && errno != ENOENT) return false;
  file_.Reset();
  return true;
}
