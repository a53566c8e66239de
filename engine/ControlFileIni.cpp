/*
 * Parses a control file's bytes into sections and converts their text values to typed ones. Open
 * limits how much is read and passes the bytes to FromBytes, which decodes them to text before
 * parsing. The readers of TControlSection all look a key up through FindView and differ only in
 * how they convert the view it returns. The free functions at the end do the conversions and keep
 * no state.
 */
#include "engine/ControlFileIni.h"

#include <fstream>
#include <system_error>

#include "engine/PrefixScan.h"
#include "platform/AsciiText.h"
#include "platform/FileBytes.h"
#include "platform/TextDecoding.h"

namespace {

constexpr IniSyntax kControlFileSyntax{.trim_control_characters = true,
                                       .section_needs_closing_bracket = true};

// Setting bit 0x20 folds capitals, so 'A' and 'a' both give 10; a character that is no hexadecimal
// digit gives -1.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  char l = char(c | 0x20);
  return l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
}

// Cheap test before the full comparison: the lengths and the first letters
// folded (c | 0x20 is equal for any two characters that compare equal).
bool MayBeSameKey(std::string_view name, std::string_view key) {
  return name.size() == key.size() && (key.empty() || (name.front() | 0x20) == (key.front() | 0x20));
}

}  // namespace

TControlFileIni TControlFileIni::Open(const std::filesystem::path& path) {
  auto bytes = ReadFileBounded(path, kMaxControlFileBytes);
  return bytes ? FromBytes(*bytes) : TControlFileIni{};
}

TControlFileIni TControlFileIni::FromBytes(std::string_view bytes) {
  TControlFileIni file;
  file.ini_ = IniFile::FromText(DecodeTextBytes(bytes), kControlFileSyntax);
  return file;
}

// The first matching entry wins if a name occurs more than once.
std::optional<std::string_view> TControlSection::FindView(std::string_view key) const {
  if (!section_) return std::nullopt;
  // The casts to uint8_t keep bytes above 0x7F from counting as negative, and so as blanks, where
  // char is signed.
  if (!key.empty() && (uint8_t(key.front()) <= ' ' || uint8_t(key.back()) <= ' ')) key = TrimBlanks(key);
  for (const auto& [name, value] : section_->entries)
    if (MayBeSameKey(name, key) && (name == key || EqualsIgnoreAsciiCase(name, key))) return value;
  return std::nullopt;
}

// Copies the value, so the result outlives the file, unlike the view from FindView.
std::optional<std::string> TControlSection::Find(std::string_view key) const {
  auto value = FindView(key);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

std::string TControlSection::ReadText(std::string_view key, std::string_view def) const {
  return std::string(FindView(key).value_or(def));
}

std::string TControlSection::ReadTextWithBreaks(std::string_view key) const {
  return ExpandLineBreaks(FindView(key).value_or(std::string_view{}));
}

std::string TControlSection::ReadPath(std::string_view key) const {
  return UsePlatformSeparators(ReadText(key));
}

int32_t TControlSection::ReadInteger(std::string_view key, int32_t def) const {
  auto value = FindView(key);
  if (!value) return def;
  return ParseControlInteger(*value).value_or(def);
}

bool TControlSection::ReadFlag(std::string_view key, bool def) const {
  auto value = FindView(key);
  if (!value) return def;
  auto n = ParseControlInteger(*value);
  // Any number but 1 means no, even when the default is yes: "2" gives false, "$1" gives true and
  // "yes" gives the default.
  return n ? *n == 1 : def;
}

std::string ExpandLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The length test comes first, so a lone backslash at the end is copied and nothing past the
    // text is read.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\r';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<int32_t> ParseControlInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.starts_with('$')) {
    base = 16, text.remove_prefix(1);
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16, text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  // The decimal limit is one higher after a minus sign, which lets -2147483648 through but not
  // 2147483648.
  const uint64_t limit = base == 16 ? 0xFFFFFFFFu : negative ? 0x80000000u : 0x7FFFFFFFu;
  uint64_t value = 0;
  for (char c : text) {
    int digit = HexDigit(c);
    // HexDigit also accepts a to f, so the comparison with the base is what rejects "12a" as a
    // decimal number.
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * unsigned(base) + unsigned(digit);
    // Tested after each digit, so the value stays within 32 bits between steps and the 64-bit
    // product cannot overflow, however long the text is.
    if (value > limit) return std::nullopt;
  }
  auto bits = uint32_t(value);
  // Negating as unsigned is defined for every value, 0x80000000 included; "-$FFFFFFFF" comes out
  // as 1.
  if (negative) bits = 0u - bits;
  return static_cast<int32_t>(bits);
}

double ControlDateTime(std::string_view date_text, std::string_view time_text, const TDateTimeForm& form) {
  auto date = ParseDateText(date_text, form.DateFormat, std::string_view(&form.DateSeparator, 1));
  // An unreadable date drops the time as well, even a valid one.
  if (!date) return kDayNumberOf1980;
  if (time_text.empty()) return *date;
  auto time = ParseTimeText(time_text, std::string_view(&form.TimeSeparator, 1));
  if (!time) return *date;
  return CombineDateAndTime(*date, *time);
}
