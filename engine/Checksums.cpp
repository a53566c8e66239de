/*
 * Computes two cheap fingerprints of an installed file, a byte sum and a truncated size; the path
 * overloads open a TReadOnlyFile only for the one call.
 */
#include "engine/Checksums.h"

TReadOnlyFile::TReadOnlyFile(const std::string& path) {
  TFileInfo info;
  file_ = OpenRegularFileForReading(path, &info);
  if (file_) size_ = info.size;
}

int32_t FileCheckSum(const std::string& file) { return FileCheckSum(TReadOnlyFile(file)); }

int32_t FileCheckSum(const TReadOnlyFile& file) {
  if (!file.Opened()) return -1;
  uint32_t sum = 0xFFFFFFFFu;
  unsigned char block[4096];
  for (TFileOffset offset = 0;; offset += TFileOffset(sizeof block)) {
    const TByteCount got = ReadFullyAt(file.Descriptor(), block, sizeof block, offset);
    for (TByteCount i = 0; i < got; ++i) sum += block[i];
    // A short block ends the sum, so a file of exactly 8192 bytes takes a third read that adds
    // nothing.
    if (got < TByteCount(sizeof block)) break;
  }
  return static_cast<int32_t>(sum);
}

int32_t FileSizeLow32(const std::string& file) { return FileSizeLow32(TReadOnlyFile(file)); }

int32_t FileSizeLow32(const TReadOnlyFile& file) {
  if (!file.Opened()) return -1;
  // A file of 3221225472 bytes gives -1073741824.
  return static_cast<int32_t>(uint32_t(file.Size()));
}
