#pragma once
#include <mspack.h>

#include <cstddef>
#include <cstdint>
#include <system_error>

#include "platform/AtomicFile.h"

// Where libmspack puts the bytes of the one file it is extracting.
class MspackOutput {
 public:
  virtual ~MspackOutput() = default;
  // False stops the extraction; error() then says why.
  virtual bool Write(const void* data, size_t size) = 0;
  const std::error_code& error() const { return error_; }

 protected:
  std::error_code error_;
};

// The file and memory calls libmspack is given: inputs are read with the
// system's calls (full reads, since libmspack takes a short read for the end),
// every file it opens for writing is the output set here, and its warnings on
// stderr are silenced.
//
// With a buffer size, every file is read ahead and written out in blocks of
// that size (libmspack's SZDD decoder reads 2 KiB and writes one byte per
// call). The last block goes out when libmspack closes the file, where no
// failure can be returned to it: a caller checks the output's error() after
// the extraction, also when libmspack reported success.
class MspackSystem {
 public:
  explicit MspackSystem(size_t buffer_size = 0);
  MspackSystem(const MspackSystem&) = delete;
  MspackSystem& operator=(const MspackSystem&) = delete;

  // Null when libmspack was built with another file offset size than ours.
  mspack_system* get() { return usable_ ? &glue_.sys : nullptr; }
  void SetOutput(MspackOutput* output) { output_ = output; }
  // The errno of the last input file that failed to open, read or seek; 0 if none.
  int input_errno() const { return input_errno_; }

 private:
  struct Glue {
    mspack_system sys;
    MspackSystem* owner;
  };
  static mspack_file* Open(mspack_system* self, const char* name, int mode);
  static void Close(mspack_file* file);
  static int Read(mspack_file* file, void* buffer, int bytes);
  static int Write(mspack_file* file, void* buffer, int bytes);
  static int Seek(mspack_file* file, off_t offset, int mode);
  static off_t Tell(mspack_file* file);

  Glue glue_;
  size_t buffer_size_;
  bool usable_ = false;
  MspackOutput* output_ = nullptr;
  int input_errno_ = 0;
};

// Counts what it is given and refuses anything past `limit` bytes, so that a
// stream cannot grow beyond the size its header announced.
class BoundedOutput : public MspackOutput {
 public:
  BoundedOutput(MspackOutput& inner, uint64_t limit) : inner_(inner), limit_(limit) {}
  bool Write(const void* data, size_t size) override;
  uint64_t written() const { return written_; }

 private:
  MspackOutput& inner_;
  uint64_t limit_;
  uint64_t written_ = 0;
};

// Output into a file that replaces its target only when complete.
class AtomicFileOutput : public MspackOutput {
 public:
  explicit AtomicFileOutput(TAtomicFile& file) : file_(file) {}
  bool Write(const void* data, size_t size) override;

 private:
  TAtomicFile& file_;
};
