/*
 * Sums the bytes of a regular file or gives its size, through a TReadOnlyFile that the path
 * overloads open for a single call.
 */
#include "engine/Checksums.h"

#include <sys/stat.h>

TReadOnlyFile::TReadOnlyFile(const std::string& path) {
  struct stat st {};
  file_ = OpenRegularFileForReading(path, &st);
  if (file_) size_ = uint64_t(st.st_size);
}

int32_t FileCheckSum(const std::string& file) { return FileCheckSum(TReadOnlyFile(file)); }

int32_t FileCheckSum(const TReadOnlyFile& file) {
  if (!file.Opened()) return -1;
  uint32_t sum = 0xFFFFFFFFu;
  unsigned char block[4096];
  for (off_t offset = 0;; offset += off_t(sizeof block)) {
    const ssize_t got = ReadFullyAt(file.Descriptor(), block, sizeof block, offset);
    for (ssize_t i = 0; i < got; ++i) sum += block[i];
    // The cast keeps the comparison signed: a negative count adds nothing and ends the loop here,
    // where an unsigned comparison would take it for a huge one.
    if (got < ssize_t(sizeof block)) break;
  }
  return static_cast<int32_t>(sum);
}

int32_t FileSizeLow32(const std::string& file) { return FileSizeLow32(TReadOnlyFile(file)); }

int32_t FileSizeLow32(const TReadOnlyFile& file) {
  if (!file.Opened()) return -1;
  return static_cast<int32_t>(uint32_t(file.Size()));
}
