#pragma once
#include <cstddef>

#include "platform/PlatformTypes.h"

// Writes the finished parts of a file that grows at its end to disk while it
// is still being written, so that the flush at its end waits only for the
// last part instead of for the whole file. A hint to the kernel: nothing here
// fails; the final flush still reports what went wrong.
class TWriteBehind {
 public:
  TWriteBehind() = default;
  // For a file that already holds `size` bytes, on disk or on their way.
  explicit TWriteBehind(TFileOffset size) : written_(size), started_(size) {}

  // `size` more bytes were written at the end of the file open as `fd`.
  void Wrote(TFileDescriptor fd, size_t size);

  // Parts of this size are handed to the disk; at most kPartsAhead of them are
  // on their way at once, so a disk slower than the network holds the writer
  // back, in waits short enough (one part) to keep a window responsive.
  static constexpr TFileOffset kPartSize = 4 << 20;
  static constexpr int kPartsAhead = 4;

 private:
  TFileOffset written_ = 0;  // bytes written so far
  TFileOffset started_ = 0;  // bytes handed to the disk
};
