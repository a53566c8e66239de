#pragma once
#include <cstdint>
#include <string>

#include "platform/FileIO.h"

// An installed file opened for a check, closed with the object. Only a regular
// file opens: a named pipe or a device counts as no file, so it can neither
// stall a check nor feed it without end.
class TReadOnlyFile {
 public:
  explicit TReadOnlyFile(const std::string& path);

  bool Opened() const { return bool(file_); }
  TFileDescriptor Descriptor() const { return file_.Get(); }
  uint64_t Size() const { return size_; }

 private:
  TFileHandle file_;
  uint64_t size_ = 0;
};

// The byte-sum checksum: all bits set, plus every byte of the file, modulo
// 2^32, read as a signed number. An unreadable or empty file gives -1; "abc" gives 293.
int32_t FileCheckSum(const std::string& file);
int32_t FileCheckSum(const TReadOnlyFile& file);

// The file's size in bytes, its low 32 bits as a signed number; -1 when the
// file cannot be opened.
int32_t FileSizeLow32(const std::string& file);
int32_t FileSizeLow32(const TReadOnlyFile& file);
