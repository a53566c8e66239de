#pragma once
#include <cstddef>
#include <filesystem>
#include <string_view>

#include "platform/FileIO.h"

// A file that replaces its target only once it is complete: the data goes to a
// temporary file in the target's folder (unnamed where the file system allows,
// else named and locked, see StaleTempFiles.h), Commit() flushes it to disk,
// names it and renames it over the target in one step. Dropped without
// Commit(), the temporary file goes and the target is untouched. Stale
// temporaries of the same target are removed first. Failures throw
// std::system_error with the path.
class TAtomicFile {
 public:
  explicit TAtomicFile(const std::filesystem::path& target);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  void Write(const void* data, size_t size);
  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
  void Commit();
  // Empty until Commit() for an unnamed temporary file.
  const std::filesystem::path& TempPath() const { return temp_; }

 private:
  std::filesystem::path target_, temp_;
  TFileHandle folder_, fd_;
};

void WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes);
