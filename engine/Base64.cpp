/*
 * Works in two passes: the text is decoded character by character into a string of single bytes,
 * then every three bytes become four output characters.
 */
#include "engine/Base64.h"

#include <cstdint>

namespace {

// The next character of a UTF-8 text; an invalid sequence gives its first byte.
uint32_t NextChar(std::string_view s, size_t& i) {
  const uint8_t lead = uint8_t(s[i]);
  const size_t extra = lead >= 0xF0 && lead <= 0xF4  ? 3
                       : lead >= 0xE0 && lead < 0xF0 ? 2
                       : lead >= 0xC2 && lead < 0xE0 ? 1
                                                     : 0;
  // The mask keeps the lead's payload bits, 0x1F, 0x0F or 0x07 for one to three extra bytes: C3 A9
  // gives 3, then 3 << 6 | 0x29 = 0xE9.
  uint32_t cp = lead & (0x3F >> extra);
  if (extra == 0 || i + extra >= s.size()) {
    ++i;
    return lead;
  }
  for (size_t k = 1; k <= extra; ++k) {
    const uint8_t next = uint8_t(s[i + k]);
    // Only the lead is consumed, so the bytes after it are decoded afresh.
    if ((next & 0xC0) != 0x80) {
      ++i;
      return lead;
    }
    cp = cp << 6 | (next & 0x3F);
  }
  i += extra + 1;
  return cp;
}

}  // namespace

std::string Base64EncodeLatin1(std::string_view utf8) {
  std::string bytes;
  for (size_t i = 0; i < utf8.size();) {
    const uint32_t cp = NextChar(utf8, i);
    // Both surrogate bases end in a zero byte, so neither is added: U+1F600 gives 3D and 00.
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      // Two UTF-16 units, a surrogate pair: the low byte of each.
      bytes += char((cp - 0x10000) >> 10 & 0xFF);
      bytes += char((cp - 0x10000) & 0xFF);
    } else {
      bytes += char(cp & 0xFF);
    }
  }

  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = bytes.size() - i;
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (n > 1) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (n > 2) v |= uint8_t(bytes[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    // A lone "A" ends as "QQ==".
    out += n > 1 ? kAlphabet[v >> 6 & 63] : '=';
    out += n > 2 ? kAlphabet[v & 63] : '=';
  }
  return out;
}
