#pragma once
#include <cstddef>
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
  explicit TTransferTempFile(const std::string& folder);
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
  // system; it is then no longer this object's, but stays locked until the
  // object goes. False with errno when it stays where it was.
  bool MoveOut(const std::string& path);

  // True for the names these files get.
  static bool IsTempName(std::string_view name);

 private:
  TTransferTempFile() = default;
  bool Flush();

  std::string path_;
  TFileHandle file_;  // holds the lock
  bool writing_ = true;
  bool owned_ = true;
  std::vector<char> buffer_;
  TWriteBehind write_behind_;
};
