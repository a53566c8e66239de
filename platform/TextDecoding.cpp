/*
 * Converts text between UTF-8, UTF-16 and Windows-1252. DecodeTextBytes looks at the leading bytes
 * and either copies the input or hands it to one of two decoders, which both write their result
 * through AppendUtf8. Reading UTF-8 is likewise done in one place, NextUtf8CodePoint, on which the
 * validity check and the conversion to UTF-16 rest. No state is kept between calls; the read
 * position travels as a reference.
 */
#include "platform/TextDecoding.h"

#include <cstdint>

namespace {

// Windows-1252 maps 0x80..0x9F to these code points; 0 marks the five unused bytes.
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// An odd last byte is dropped. Surrogates are not looked at here, since Utf16ToUtf8 pairs them:
// little-endian 3D D8 simply becomes the unit 0xD83D.
std::string DecodeUtf16(std::string_view bytes, bool big_endian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto b0 = static_cast<uint8_t>(bytes[i]), b1 = static_cast<uint8_t>(bytes[i + 1]);
    units += big_endian ? char16_t(b0 << 8 | b1) : char16_t(b1 << 8 | b0);
  }
  return Utf16ToUtf8(units);
}

std::string DecodeCp1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char c : bytes) {
    auto b = static_cast<uint8_t>(c);
    if (b < 0x80)
      out += c;
    else
      AppendUtf8(out, Cp1252CodePoint(b));
  }
  return out;
}

}  // namespace

char32_t Cp1252CodePoint(uint8_t byte) {
  // An unused byte such as 0x81 finds 0 in the table and falls through to the plain return.
  if (byte >= 0x80 && byte < 0xA0 && kCp1252High[byte - 0x80]) return kCp1252High[byte - 0x80];
  return byte;
}

void AppendUtf8(std::string& out, char32_t cp) {
  // Replaced before the length is chosen, so no input can put invalid UTF-8 into `out`.
  if ((cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | cp >> 6);
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC comes out as E2 82 AC: the top 4 bits, then twice 6 bits.
    out += char(0xE0 | cp >> 12);
    out += char(0x80 | (cp >> 6 & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | cp >> 18);
    out += char(0x80 | (cp >> 12 & 0x3F));
    out += char(0x80 | (cp >> 6 & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// `i` must be below s.size(). It moves on by at least one byte even on failure, so callers' loops
// end.
char32_t NextUtf8CodePoint(std::string_view s, size_t& i, bool* valid) {
  auto b = static_cast<uint8_t>(s[i]);
  size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  auto invalid = [&] {
    ++i;  // one byte of a broken sequence at a time
    if (valid) *valid = false;
    return char32_t(0xFFFD);
  };
  // The length is checked before any following byte is read. `i` still points at the first byte in
  // every failure, so E2 82 41 gives U+FFFD twice and then 'A'.
  if (len == 0 || i + len > s.size()) return invalid();
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < len; ++k) {
    auto c = static_cast<uint8_t>(s[i + k]);
    if ((c & 0xC0) != 0x80) return invalid();
    cp = cp << 6 | (c & 0x3F);
  }
  // The smallest code point each length may carry. C0 80 decodes to 0, below 0x80, and is refused
  // as overlong.
  static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return invalid();
  i += len;
  if (valid) *valid = true;
  return cp;
}

bool IsValidUtf8(std::string_view s) {
  bool valid = true;
  for (size_t i = 0; i < s.size() && valid;) {
    if (static_cast<uint8_t>(s[i]) < 0x80) {
      ++i;  // most text is ASCII: no need to decode it
      continue;
    }
    NextUtf8CodePoint(s, i, &valid);
  }
  return valid;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input: a code point never takes more UTF-16 units than it had bytes.
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = NextUtf8CodePoint(utf8, i, nullptr);
    if (cp < 0x10000) {
      out += static_cast<char16_t>(cp);
    } else {
      // U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t unit = utf16[i];
    bool high = unit >= 0xD800 && unit < 0xDC00;
    if (high && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] < 0xE000) {
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (utf16[++i] - 0xDC00));
    } else {
      AppendUtf8(out, unit);  // a lone surrogate becomes U+FFFD there
    }
  }
  return out;
}

std::string DecodeTextBytes(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::string(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return DecodeUtf16(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return DecodeUtf16(bytes.substr(2), true);
  // Windows-1252 has to come last: it gives a character for every byte, so it could never reject
  // anything.
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return DecodeCp1252(bytes);
}
