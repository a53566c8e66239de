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
