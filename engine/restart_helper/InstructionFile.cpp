/*
 * Reads the FILES section of a parsed ini file into a list ordered by entry number.
 * InstructionEntries passes over the keys once, collects the values in a map under their number,
 * and then copies out those up to COUNT. COUNT may therefore stand anywhere in the section, even
 * after the entries it limits.
 */
#include "engine/restart_helper/InstructionFile.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>

#include "platform/AsciiText.h"

namespace {

// k of "FILEk" or "TARGETk" (any letter case, k decimal without leading zeros).
std::optional<int> EntryNumber(std::string_view key, std::string_view prefix) {
  if (key.size() <= prefix.size() || !EqualsIgnoreAsciiCase(key.substr(0, prefix.size()), prefix))
    return std::nullopt;
  std::string_view digits = key.substr(prefix.size());
  // Ten digits are enough for INT_MAX (2147483647) and keep k far inside int64_t. "FILE0" and
  // "FILE01" are not entries.
  if (digits.front() == '0' || digits.size() > 10) return std::nullopt;
  int64_t k = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    k = k * 10 + (c - '0');
  }
  if (k > INT_MAX) return std::nullopt;
  return int(k);
}

// Views into the section's own strings, valid only while the IniFile is. An unset member means the
// key was not seen; an empty value counts as seen, so a later duplicate does not replace it.
struct Values {
  std::optional<std::string_view> file, target;
};

}  // namespace

int ProfileInteger(std::string_view text) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Capped at every digit, so a long number cannot overflow. The cap is one above INT_MAX so
    // that -2147483648 can still be reached.
    value = std::min<int64_t>(value * 10 + (c - '0'), int64_t(INT_MAX) + 1);
  }
  if (negative) return int(std::max<int64_t>(-value, INT_MIN));
  return int(std::min<int64_t>(value, INT_MAX));
}

std::vector<TInstructionEntry> InstructionEntries(const IniFile& file) {
  const IniFile::Section* section = file.FindSection("FILES");
  if (!section) return {};
  int count = 0;
  bool count_found = false;
  // One pass over the section; of repeated keys the first one counts, as for every look-up.
  std::map<int, Values> present;
  for (const auto& [key, value] : section->entries) {
    if (!count_found && EqualsIgnoreAsciiCase(key, "COUNT")) {
      count = ProfileInteger(value);
      count_found = true;
    } else if (auto k = EntryNumber(key, "FILE")) {
      if (!present[*k].file) present[*k].file = value;
    } else if (auto k = EntryNumber(key, "TARGET")) {
      if (!present[*k].target) present[*k].target = value;
    }
  }
  std::vector<TInstructionEntry> entries;
  for (const auto& [k, values] : present) {
    // The map is sorted, so the first number above COUNT ends the list: COUNT=2 with FILE1 and
    // FILE3 gives entry 1 alone.
    if (k > count) break;
    entries.push_back({k, std::string(values.file.value_or("")), std::string(values.target.value_or(""))});
  }
  return entries;
}
