#include "engine/BlockCopy.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "engine/TransferTempFile.h"
#include "engine/UpdateEngine.h"

namespace {

// Progress carries Integers; a file beyond 2 GiB shows as full rather than wrapping round.
int ProgressValue(int64_t n) { return n > INT_MAX ? INT_MAX : int(n); }

// Up to the limit and one byte more: that byte tells that the source goes on beyond it.
size_t ReadSize(const TBlockCopyRules& rules, size_t block, int64_t total) {
  if (rules.limit <= 0) return block;
  return size_t(std::clamp<int64_t>(rules.limit - total + 1, 1, int64_t(block)));
}

}  // namespace

TBlockCopyResult TUpdateEngine::CopyBlocks(TBlockSource& source, TTransferTempFile& sink,
                                           const TBlockCopyRules& rules, const std::string& progress_name,
                                           int64_t size) {
  TBlockCopyResult r;
  r.total = rules.start;
  bool cancel = FCancelled;
  std::vector<char> block(rules.block_size);
  const bool download = rules.loop == TBlockLoop::kDownload;
  // A download asks before its first read; a local copy only after it.
  while (!(download && cancel)) {
    if (download) UserInterface().PumpMessages();
    const long got = source.Read(block.data(), ReadSize(rules, block.size(), r.total));
    if (got < 0) {
      r.read_error = true;
      break;
    }
    if (rules.limit > 0 && got > rules.limit - r.total) {
      r.beyond = true;
      break;
    }
    if (!sink.Append(block.data(), size_t(got))) {
      r.write_error = errno ? errno : EIO;
      break;
    }
    r.total += got;
    DoFileProgress(progress_name, ProgressValue(r.total), ProgressValue(size));
    cancel = FCancelled;
    DoProgressCancel(cancel);
    if (!download) UserInterface().PumpMessages();
    if (got > 0) r.any_data = true;
    if (got == 0 || cancel) break;
  }
  r.cancelled = cancel;
  return r;
}
