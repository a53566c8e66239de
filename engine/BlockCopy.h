#pragma once
#include <cstddef>
#include <cstdint>

// Where the bytes of a transfer come from: a download or a local file. Read
// fills `buf` unless the data ends first; 0 at the end, -1 on a failure.
class TBlockSource {
 public:
  virtual ~TBlockSource() = default;
  virtual long Read(char* buf, size_t size) = 0;
};

// The two ways of walking the blocks; the events per block are the same. A
// download looks at the cancel flag before its first read and lets the window
// in before every read; a local copy always copies a first block and lets the
// window in after every block.
enum class TBlockLoop { kDownload, kLocalCopy };

struct TBlockCopyRules {
  size_t block_size;
  TBlockLoop loop;
  int64_t start = 0;  // bytes already in the sink (a resumed download); progress counts on from them
  int64_t limit = 0;  // the most bytes the sink may hold, those already there included; 0: no limit
};

struct TBlockCopyResult {
  int64_t total = 0;  // bytes in the sink, those already there included
  bool cancelled = false;
  bool read_error = false;
  int write_error = 0;  // errno of a failed write to the temporary file, else 0
  bool any_data = false;
  bool beyond = false;  // the source went on past the limit; nothing past it was written
};
