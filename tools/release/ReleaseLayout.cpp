/*
 * Builds the names of the control file, the packages and the served files, and recognises served
 * names again. A served name carries the first 16 digits of its sha256, so new contents get a new
 * name. IsServedFileName takes apart what ServedFileName joins, so the two must change together.
 */
#include "tools/release/ReleaseLayout.h"

#include <algorithm>

#include "platform/AsciiText.h"
#include "suite/SuiteLocations.h"

namespace {

constexpr size_t kDigestDigits = 16;

std::string Major() { return std::to_string(kMajorVersion); }

bool IsLowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string ControlFileName() { return "KVUpdate" + Major() + ".inf"; }
std::string ProgramPackageStem() { return "korvel" + Major() + "-program"; }
std::string DataPackageStem() { return "korvel" + Major() + "-data"; }

std::string ServedFileName(std::string_view stem, std::string_view sha256, std::string_view extension) {
  return std::string(stem) + "-" + std::string(sha256.substr(0, kDigestDigits)) + std::string(extension);
}

bool IsServedFileName(std::string_view name) {
  const size_t dot = name.rfind('.');
  // A stem character, the dash and 16 digits must precede the last dot, so its index is at least
  // 18; this also keeps the subtractions below from wrapping.
  if (dot == std::string_view::npos || dot < kDigestDigits + 2 || name[dot - kDigestDigits - 1] != '-')
    return false;
  const std::string_view stem = name.substr(0, dot - kDigestDigits - 1), extension = name.substr(dot);
  // Upper-case digits are refused.
  if (!IsLowerHex(name.substr(dot - kDigestDigits, kDigestDigits))) return false;
  const bool text = std::any_of(std::begin(kReleaseTexts), std::end(kReleaseTexts),
                                [&](const TReleaseText& t) { return stem == t.file_stem; });
  // A text's stem must match exactly, while a package's needs only the prefix.
  if (text) return extension == ".txt" || extension == ".rtf";
  return stem.starts_with("korvel" + Major() + "-") && extension == ".zip";
}
