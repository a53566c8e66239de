#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileIO.h"
#include "platform/WriteBehind.h"

// The temporary file a transfer writes into: a new, empty file named "WUPD",
// a hexadecimal number and ".TMP" in the given folder. Writes are buffered, and
// finished parts go to disk during the transfer, so that the flush before the
// file is put in place waits only for the last of them. Dropped before Keep(),
// the file is removed.
//
// The file stays locked for the life of the object (see
// platform/StaleTempFiles.h): one left by a transfer that was killed is
// recognised by its free lock and removed when the next transfer begins in
// that folder.
class TTransferTempFile {
 public:
  // Throws std::system_error with the folder when no file can be created.
  // Stale files of killed transfers there are removed first, unless the
  // caller knows the folder was rid of them already (`sweep` false).
  explicit TTransferTempFile(const std::string& folder, bool sweep = true);
  ~TTransferTempFile();
  TTransferTempFile(const TTransferTempFile&) = delete;
  TTransferTempFile& operator=(const TTransferTempFile&) = delete;

  // Makes a file kept by an earlier transfer this one's temporary file: `path`,
  // open as `file` and locked by the caller, is renamed into `folder` under a
  // new name, and writing goes on at its end. Null, with errno, when it cannot
  // be moved there (another file system, say); it then stays at `path`.
  static std::unique_ptr<TTransferTempFile> TakeOver(const std::string& folder, TFileHandle file,
                                                     const std::string& path);

  const std::string& Path() const { return path_; }
  // Bytes in the file, those still buffered included.
  int64_t Size() const { return size_ + int64_t(buffer_.size()); }
  // Renames the file, still this object's and still being written, to `name`
  // in `folder` on the same file system unless that name is taken; false with
  // errno when it stays where it was.
  bool MoveInto(const std::string& folder, const std::string& name);
  // Moves the file back to the folder it was made or taken over in, under a
  // new name of these files; false with errno when it stays where it is.
  bool MoveHome();
  // While the file is written, its data is flushed to disk now and then (at
  // least kDurableBytes and kDurableInterval apart) and `on_durable` is then
  // told how many bytes from its start are on disk. A failing flush fails the
  // write that made it.
  void WhenDurable(std::function<void(int64_t)> on_durable);
  static constexpr int64_t kDurableBytes = 1 << 20;
  static constexpr std::chrono::milliseconds kDurableInterval{100};
  // False on a failing write, with errno set.
  bool Append(const char* data, size_t size);
  // Writes what is buffered and ends the writing (the lock is kept until the
  // object goes); false with errno on failure.
  bool Close();
  // Deletes the file now; false when it cannot be deleted (it is then kept).
  bool Remove();
  // The file is no longer this object's: it is to be moved away by its name
  // (see AllowMoveByName), or stays on purpose.
  void Keep();
  // Flushes the closed file to disk and renames it to `path` on the same file
  // system, unless it has that name already; it is then no longer this
  // object's, but stays locked until the object goes. False with errno when it
  // stays where it was.
  bool MoveOut(const std::string& path);

  // True for the names these files get.
  static bool IsTempName(std::string_view name);

 private:
  TTransferTempFile() = default;
  bool Flush();
  bool FlushToDiskWhenDue();

  std::string path_;
  std::string home_;  // the folder given, ending in a delimiter
  TFileHandle file_;  // holds the lock
  bool writing_ = true;
  bool owned_ = true;
  std::vector<char> buffer_;
  int64_t size_ = 0;  // bytes written to the file, not counting the buffer
  std::function<void(int64_t)> on_durable_;
  int64_t durable_ = 0;  // bytes known to be on disk when on_durable_ was last told
  std::chrono::steady_clock::time_point durable_at_;
  TWriteBehind write_behind_;
};
