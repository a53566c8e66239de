// Base64 of the low bytes of a text's characters: any bytes, valid UTF-8 or
// not, give output of the right length in the Base64 alphabet.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/Base64.h"

namespace {

// UTF-16 units as the encoder counts them: a valid UTF-8 sequence is one, or
// two beyond U+FFFF; any other byte is one.
size_t CountChars(const std::string& s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    const uint8_t lead = uint8_t(s[i]);
    size_t extra = lead >= 0xF0 && lead <= 0xF4  ? 3
                   : lead >= 0xE0 && lead < 0xF0 ? 2
                   : lead >= 0xC2 && lead < 0xE0 ? 1
                                                 : 0;
    if (i + extra >= s.size()) extra = 0;
    uint32_t cp = lead & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
      if ((uint8_t(s[i + k]) & 0xC0) != 0x80) extra = 0;
      cp = cp << 6 | (uint8_t(s[i + k]) & 0x3F);
    }
    if (extra == 3 && cp >= 0x10000 && cp <= 0x10FFFF) ++n;
    i += extra + 1;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string out = Base64EncodeLatin1(text);
  if (out.size() != (CountChars(text) + 2) / 3 * 4) std::abort();
  for (char c : out)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=') std::abort();
  return 0;
}
