#pragma once
#include <cstdint>
#include <string>

// A file opened for reading, closed with the object. Opened without blocking,
// so a named pipe cannot stall a check; only a regular file is ever read.
class TReadOnlyFile {
 public:
  explicit TReadOnlyFile(const std::string& path);
  ~TReadOnlyFile();
  TReadOnlyFile(const TReadOnlyFile&) = delete;
  TReadOnlyFile& operator=(const TReadOnlyFile&) = delete;

  bool Opened() const { return fd_ >= 0; }
  bool Regular() const { return regular_; }
  int Descriptor() const { return fd_; }
  uint64_t Size() const { return size_; }  // of a regular file

 private:
  int fd_ = -1;
  bool regular_ = false;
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
