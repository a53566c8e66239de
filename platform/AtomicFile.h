#pragma once
#include <cstddef>
#include <filesystem>
#include <string_view>

#include "platform/FileIO.h"

// A file that replaces its target only once it is complete: the data goes to a
// temporary file beside the target (locked while it lives, see StaleTempFiles.h),
// Commit() flushes it to disk and renames it over the target in one step.
// Dropped without Commit(), the temporary file is removed and the target is
// untouched. Failures throw std::system_error with the path.
class TAtomicFile {
 public:
  explicit TAtomicFile(const std::filesystem::path& target);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  void Write(const void* data, size_t size);
  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
  void Commit();
  const std::filesystem::path& TempPath() const { return temp_; }

 private:
  std::filesystem::path target_, temp_;
  TFileHandle folder_, fd_;
};

void WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes);
