#include "platform/WriteBehind.h"

#include <fcntl.h>

void TWriteBehind::Wrote(TFileDescriptor fd, size_t size) {
  written_ += TFileOffset(size);
#ifdef __linux__
  while (written_ - started_ >= kPartSize) {
    sync_file_range(fd, started_, kPartSize, SYNC_FILE_RANGE_WRITE);
    // Waiting for an older part keeps the dirty pages bounded and is usually
    // over at once: it was started kPartsAhead parts ago.
    if (const TFileOffset older = started_ - kPartsAhead * kPartSize; older >= 0)
      sync_file_range(fd, older, kPartSize,
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    started_ += kPartSize;
  }
#else
  (void)fd;
#endif
}
