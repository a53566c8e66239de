#pragma once
// Section names aimed at the hash table the ini reader once used: FNV-1a over
// the ASCII-lower-cased name, open addressing with linear probing over the
// smallest power of two of slots (at least 16) that is twice the number of
// sections. Every name generated here lands on one slot of that table, so
// building and searching it took time in proportion to the square of the
// count. The attack needs nothing but the public hash, which is why the reader
// now keeps an ordered index; the names stay as its test and benchmark input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace colliding_names {

inline constexpr uint32_t kFnvOffset = 2166136261u;
inline constexpr uint32_t kFnvPrime = 16777619u;
// 32 characters, so that a name's characters are 5-bit digits. Lower case:
// the hash folded case, so these names are distinct in any case rule.
inline constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz012345";
inline constexpr size_t kPrefixLength = 5, kSuffixLength = 4;

inline uint32_t OldSectionHash(std::string_view name) {
  uint32_t h = kFnvOffset;
  for (char c : name) h = (h ^ uint8_t(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c)) * kFnvPrime;
  return h;
}

// The old table's slot count for `count` sections.
inline size_t OldSlotCount(size_t count) {
  size_t slots = 16;
  while (slots < 2 * count) slots *= 2;
  return slots;
}

inline std::string Digits(size_t value, size_t length) {
  std::string out(length, kAlphabet[0]);
  for (size_t i = length; i-- > 0; value /= kAlphabet.size()) out[i] = kAlphabet[value % kAlphabet.size()];
  return out;
}

}  // namespace colliding_names

// `count` distinct names of 9 characters that all fall on slot 0 of the old
// table for `count` sections (at most about 2^24 names).
inline std::vector<std::string> CollidingSectionNames(size_t count) {
  using namespace colliding_names;
  const uint32_t mask = uint32_t(OldSlotCount(count) - 1);
  // The low bits of FNV-1a depend on the low bits alone (xor and a product
  // modulo 2^k), and the prime is odd, so each step can be run backwards:
  // for every suffix, the state a prefix must leave for the name to hash to 0.
  uint32_t inverse = kFnvPrime;  // Newton's iteration doubles the correct low bits each step
  for (int i = 0; i < 5; ++i) inverse *= 2 - kFnvPrime * inverse;
  const size_t suffixes = size_t(1) << (5 * kSuffixLength);
  std::vector<int32_t> suffix_for_state(size_t(mask) + 1, -1);
  for (size_t s = 0; s < suffixes; ++s) {
    const std::string suffix = Digits(s, kSuffixLength);
    uint32_t state = 0;
    for (size_t i = suffix.size(); i-- > 0;) state = ((state * inverse) ^ uint8_t(suffix[i])) & mask;
    suffix_for_state[state] = int32_t(s);
  }
  std::vector<std::string> names;
  names.reserve(count);
  for (size_t p = 0; names.size() < count && p < (size_t(1) << (5 * kPrefixLength)); ++p) {
    const std::string prefix = Digits(p, kPrefixLength);
    const int32_t s = suffix_for_state[OldSectionHash(prefix) & mask];
    if (s >= 0) names.push_back(prefix + Digits(size_t(s), kSuffixLength));
  }
  return names;
}
