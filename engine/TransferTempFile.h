#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/WriteBehind.h"

// The temporary file a transfer writes into: a new, empty file named "WUPD",
// a hexadecimal number and ".TMP" in the given folder. Writes are buffered, and
// finished parts go to disk during the transfer, so that the flush before the
// file is put in place waits only for the last of them. Dropped before Keep(),
// the file is removed.
class TTransferTempFile {
 public:
  // Throws std::system_error with the folder when no file can be created.
  explicit TTransferTempFile(const std::string& folder);
  ~TTransferTempFile();
  TTransferTempFile(const TTransferTempFile&) = delete;
  TTransferTempFile& operator=(const TTransferTempFile&) = delete;

  const std::string& Path() const { return path_; }
  // False on a failing write, with errno set.
  bool Append(const char* data, size_t size);
  // Writes what is buffered and closes the file; false with errno on failure.
  bool Close();
  // Deletes the file now; false when it cannot be deleted (it is then kept).
  bool Remove();
  // The file is no longer this object's: it was moved away, or stays on purpose.
  void Keep() { owned_ = false; }

 private:
  bool Flush();

  std::string path_;
  int fd_ = -1;
  bool owned_ = true;
  std::vector<char> buffer_;
  TWriteBehind write_behind_;
};
