// The PE version-resource walk on arbitrary bytes.
#include <cstdint>
#include <string_view>

#include "platform/VersionResource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto version = ReadPeFileVersionFromBytes(bytes);
  // Whatever is found is inside a PE image: it cannot come from less than its headers.
  if (version && size < 64 + 24 + 96) __builtin_trap();
  return 0;
}
