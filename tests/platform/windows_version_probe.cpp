// Prints the running system's version name, for a test that has Wine give
// this program another Windows version.
#include <cstdio>

#include "platform/WindowsVersionName.h"

int main() {
  std::puts(SystemWindowsVersionName().c_str());
  return 0;
}
