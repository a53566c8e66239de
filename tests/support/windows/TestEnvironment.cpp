// Gives every test program the variables CTest cannot pass as a list: the
// source and build folders. They are Linux paths, which Wine shows on its
// drive Z: (a path from "/" alone would name the current drive). And no
// proxy settings.
#include <cstdlib>
#include <string>

#include "tests/peers/ProxyEnvironment.h"

namespace {
void SetDefault(const char* name, const char* value) {
  const char* given = std::getenv(name);
  std::string folder = given ? given : value;
  if (!folder.empty() && folder[0] == '/') folder = "Z:" + folder;
  _putenv_s(name, folder.c_str());
}
struct TestEnvironment {
  TestEnvironment() {
    SetDefault("KV_SOURCE_DIR", KV_DEFAULT_SOURCE_DIR);
    SetDefault("KV_BUILD_DIR", KV_DEFAULT_BUILD_DIR);
    ClearProxyEnvironment();
  }
} const kTestEnvironment;
}  // namespace
