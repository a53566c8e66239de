// Gives every test program the variables CTest cannot pass as a list: the
// source and build folders.
#include <cstdlib>

namespace {
void SetDefault(const char* name, const char* value) {
  if (!std::getenv(name)) _putenv_s(name, value);
}
struct TestEnvironment {
  TestEnvironment() {
    SetDefault("KV_SOURCE_DIR", KV_DEFAULT_SOURCE_DIR);
    SetDefault("KV_BUILD_DIR", KV_DEFAULT_BUILD_DIR);
  }
} const kTestEnvironment;
}  // namespace
