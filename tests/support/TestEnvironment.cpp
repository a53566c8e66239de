// Gives every test program the variables CTest cannot pass as a list:
// the source and build folders, and offscreen widgets; and no proxy settings.
#include <cstdlib>

#include "tests/peers/ProxyEnvironment.h"

namespace {
struct TestEnvironment {
  TestEnvironment() {
    setenv("KV_SOURCE_DIR", KV_DEFAULT_SOURCE_DIR, 0);
    setenv("KV_BUILD_DIR", KV_DEFAULT_BUILD_DIR, 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ClearProxyEnvironment();
  }
} const kTestEnvironment;
}  // namespace
