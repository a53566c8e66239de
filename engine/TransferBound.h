#pragma once
#include <cstdint>
#include <string>

// The most bytes one transfer may bring, and what sets that bound: the kind of
// file (a signature, a control file, a text) or the size its control file
// gives. It is named in the report of a transfer that passes it.
struct TTransferBound {
  int64_t bytes = 0;  // 0: no bound
  std::string kind;
};
