#include "platform/WriteBehind.h"

// Windows has no call that starts the writing of a file's range without
// waiting for it; the flush at the end writes everything.
void TWriteBehind::Wrote(TFileDescriptor, size_t size) { written_ += TFileOffset(size); }
