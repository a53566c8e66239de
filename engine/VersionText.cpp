/*
 * Converts between version texts, the fixed version of a PE file and tfvi, which packs four 16-bit
 * numbers into two signed 32-bit halves. A half of -1 means unknown; it is what unreadable input
 * leaves behind, and CompareVersions tests for it before it compares. Parsing is lenient, so a
 * malformed part usually becomes a number rather than an error. The report functions only build
 * text and decide nothing.
 */
#include "engine/VersionText.h"

#include "platform/AsciiText.h"
#include "platform/VersionResource.h"

namespace {

// A decimal integer with an optional sign inside the 32-bit range; blanks around it are allowed.
bool ValidNumber(std::string_view text, int32_t& value) {
  text = TrimBlanks(text);
  bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  if (text.empty()) return false;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
    // Stopping here keeps n far from overflowing 64 bits. 2147483648 is still let through because
    // its negative fits; the test after the sign refuses the positive one.
    if (n > int64_t(INT32_MAX) + 1) return false;
  }
  if (negative) n = -n;
  if (n > INT32_MAX) return false;
  value = int32_t(n);
  return true;
}

// A part used without the validity test: a valid number as it is, anything else as its leading digits.
uint32_t PartValue(std::string_view text) {
  int32_t value;
  if (ValidNumber(text, value)) return uint32_t(value);
  text = TrimBlanks(text);
  uint32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    n = n * 10 + uint32_t(c - '0');
  }
  return n;
}

// 1 and 2 give 65538. A high number from 32768 up makes the half negative, which matters to the
// signed comparison.
int32_t Halves(uint32_t high, uint32_t low) { return int32_t((high & 0xFFFF) << 16 | (low & 0xFFFF)); }

// A real pair 65535.65535 packs to -1 as well and so reads as unknown.
bool HasUnknownHalf(tfvi v) { return v.versionms == -1 || v.versionls == -1; }

}  // namespace

tfvi StrToVersion(std::string_view text) {
  tfvi v;
  char sep = text.find(',') != text.npos ? ',' : text.find('.') != text.npos ? '.' : 0;
  int32_t number;
  if (!sep) {
    if (ValidNumber(text, number)) v = {Halves(uint32_t(number), 0), 0};
    return v;
  }
  auto take = [&](std::string_view& rest) {
    size_t at = rest.find(sep);
    std::string_view part = rest.substr(0, at);
    rest = at == rest.npos ? std::string_view{} : rest.substr(at + 1);
    return part;
  };
  auto more = [&](std::string_view rest) { return rest.find(sep) != rest.npos; };
  std::string_view rest = text;
  std::string_view a = take(rest);
  if (!more(rest) || !ValidNumber(a, number)) {
    v = {Halves(PartValue(a), PartValue(rest)), 0};
    return v;
  }
  std::string_view b = take(rest);
  v.versionms = Halves(PartValue(a), PartValue(b));
  // "7.1.2" ends here: 2 becomes the high part of the lower half, giving 7.1.2.0.
  if (!more(rest) || !ValidNumber(b, number)) {
    v.versionls = Halves(PartValue(rest), 0);
    return v;
  }
  std::string_view c = take(rest);
  // With five numbers the rest is like "4.5", which is no valid number, so the lower half stays
  // unknown.
  if (ValidNumber(rest, number)) v.versionls = Halves(PartValue(c), uint32_t(number));
  return v;
}

std::string VersionToStr(tfvi v) {
  // Unsigned copies keep the shift from carrying the sign into the upper number.
  auto ms = uint32_t(v.versionms), ls = uint32_t(v.versionls);
  return std::to_string(ms >> 16) + '.' + std::to_string(ms & 0xFFFF) + '.' + std::to_string(ls >> 16) + '.' +
         std::to_string(ls & 0xFFFF);
}

namespace {

tfvi FromFixed(const std::optional<PeFixedFileVersion>& fixed) {
  if (!fixed) return {};
  return {int32_t(fixed->file_version_ms), int32_t(fixed->file_version_ls)};
}

}  // namespace

tfvi ReadFileVersion(const std::filesystem::path& file) { return FromFixed(SystemFileVersion(file)); }

tfvi ReadFileVersion(const TReadOnlyFile& file) {
  return file.Opened() ? FromFixed(SystemFileVersion(file.Descriptor(), file.Size())) : tfvi{};
}

TVersionComparison CompareVersions(tfvi installed, tfvi wanted, bool update_always) {
  if (HasUnknownHalf(wanted)) return {};
  if (HasUnknownHalf(installed) && !update_always) return {};
  // An unknown installed version admitted by update_always takes part as -1, below any wanted half
  // that is not negative.
  bool newer = wanted.versionms > installed.versionms ||
               (wanted.versionms == installed.versionms && wanted.versionls > installed.versionls);
  return {newer, true};
}

std::string VersionCompareReport(std::string_view local_path, tfvi installed, std::string_view new_text,
                                 tfvi wanted) {
  std::string text = "Version compare of ";
  text.append(local_path).append(":").append(VersionToStr(installed)).append(" with ");
  text.append(new_text).append(":").append(VersionToStr(wanted));
  return text;
}

std::string ChecksumCompareReport(std::string_view local_path, int32_t local_sum, int32_t new_sum) {
  std::string text = "Checksum compare of ";
  text.append(local_path).append(":").append(std::to_string(local_sum)).append(":");
  return text + std::to_string(new_sum);
}
