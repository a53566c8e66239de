#pragma once
#include "tests/support/ScopedEnvironment.h"

// Proxy settings of the environment must never send test traffic elsewhere:
// every test program starts without them (tests/support/TestEnvironment.cpp).
inline void ClearProxyEnvironment() {
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"})
    SetEnvironmentValue(name, std::nullopt);
}
