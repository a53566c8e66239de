#include "engine/delta/DeltaFormat.h"

#include <algorithm>

TBaseWindow BaseWindowOf(uint64_t segment_offset, uint64_t segment_length, uint64_t base_size,
                         uint32_t margin) {
  const uint64_t begin = segment_offset > margin ? segment_offset - margin : 0;
  const uint64_t end = std::min(base_size, segment_offset + segment_length + margin);
  if (begin >= end) {
    // A file that grew past its base's end still finds the base's tail.
    const uint64_t tail = std::min<uint64_t>(base_size, uint64_t(margin) * 2 + segment_length);
    return {base_size - tail, tail};
  }
  return {begin, end - begin};
}

std::string DigestHex(std::string_view raw) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : raw) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::string DigestBytes(std::string_view hex) {
  const auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() != 64) return {};
  std::string raw;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = value(hex[i]), low = value(hex[i + 1]);
    if (high < 0 || low < 0) return {};
    raw += char(high * 16 + low);
  }
  return raw;
}
