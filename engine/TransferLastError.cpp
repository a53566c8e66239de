#include "engine/TransferLastError.h"

#include <cstring>

namespace {
thread_local TTransferLastError last_error;
}  // namespace

void SetTransferLastError(int code, std::string text) { last_error = {code, std::move(text)}; }

void SetTransferLastSystemError(int err) {
  char buf[256];
  // The GNU form returns the text, which need not be in buf.
  SetTransferLastError(err, strerror_r(err, buf, sizeof buf));
}

const TTransferLastError& TransferLastError() { return last_error; }
