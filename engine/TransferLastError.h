#pragma once
#include <string>

// The calling thread's last transfer or system error, as a thread's last error
// is on the host system: set by the operation that failed, read by
// TUpdateEngine::Error. Numbers of the Internet client (12xxx) or errno values.
struct TTransferLastError {
  int code = 0;  // 0: none
  std::string text;
};

void SetTransferLastError(int code, std::string text);
// errno's number with the system's text for it.
void SetTransferLastSystemError(int err);
const TTransferLastError& TransferLastError();
