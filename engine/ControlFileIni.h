#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/DateTimeText.h"
#include "platform/IniFile.h"

// The values of one section of a control file, found once for many keys
// (a missing section has none). The value kinds are those of TControlFileIni.
class TControlSection {
 public:
  explicit TControlSection(const IniFile::Section* section) : section_(section) {}

  std::optional<std::string> Find(std::string_view key) const;
  // The value as it stands in the file's text, valid while the file is open.
  std::optional<std::string_view> FindView(std::string_view key) const;
  std::string ReadText(std::string_view key, std::string_view def = {}) const;
  std::string ReadTextWithBreaks(std::string_view key) const;
  std::string ReadPath(std::string_view key) const;
  int32_t ReadInteger(std::string_view key, int32_t def) const;
  bool ReadFlag(std::string_view key, bool def) const;

 private:
  const IniFile::Section* section_;
};

// One opening of an update control file: the file is read and parsed once and
// then answers for every key. Section and key names ignore case; an absent key
// gives the default the caller passes; a file that cannot be read, or is larger
// than kMaxControlFileBytes, has no sections at all.
class TControlFileIni {
 public:
  static constexpr uintmax_t kMaxControlFileBytes = 64u << 20;

  TControlFileIni() = default;
  static TControlFileIni Open(const std::filesystem::path& path);
  static TControlFileIni FromBytes(std::string_view bytes);

  bool HasSection(std::string_view section) const { return ini_.HasSection(section); }
  const std::vector<IniFile::Section>& Sections() const { return ini_.Sections(); }
  // For reading many keys of one section.
  TControlSection Section(std::string_view section) const {
    return TControlSection(ini_.FindSection(section));
  }
  std::optional<std::string> Find(std::string_view section, std::string_view key) const {
    return ini_.Find(section, key);
  }

  // text: as written (an empty value stays empty).
  std::string ReadText(std::string_view section, std::string_view key, std::string_view def = {}) const {
    return Section(section).ReadText(key, def);
  }
  // text with breaks: every backslash-n pair becomes one CR.
  std::string ReadTextWithBreaks(std::string_view section, std::string_view key) const {
    return Section(section).ReadTextWithBreaks(key);
  }
  // path: as written, with '/' for every '\' unless it is an address (see
  // UsePlatformSeparators); the caller expands the location prefixes.
  std::string ReadPath(std::string_view section, std::string_view key) const {
    return Section(section).ReadPath(key);
  }
  // integer: decimal, or hexadecimal after "$" or "0x"; anything else (the
  // empty value too) gives `def`.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
    return Section(section).ReadInteger(key, def);
  }
  // flag: a number, 1 meaning yes; a value that is no number gives `def`.
  // (A version is read as text and given to StrToVersion by whoever compares it.)
  bool ReadFlag(std::string_view section, std::string_view key, bool def) const {
    return Section(section).ReadFlag(key, def);
  }

 private:
  IniFile ini_;
};

// Every two-character sequence backslash-n becomes one CR; any other backslash stays.
std::string ExpandLineBreaks(std::string_view text);

// An optional sign, then decimal digits, or hexadecimal digits after "$" or
// "0x" (at most eight, two's complement, so $FFFFFFFF is -1); nullopt for
// anything else or a decimal number outside the 32-bit range.
std::optional<int32_t> ParseControlInteger(std::string_view text);

// The forms a control file's dates and times are written in (engine settings).
struct TDateTimeForm {
  std::string DateFormat = "dd/mm/yyyy";  // gives the order of day, month and year
  char DateSeparator = '/';
  std::string TimeFormat = "hh:nn";  // times are always hours, minutes, optional seconds
  char TimeSeparator = ':';
};

// A control-file date plus its optional time of day. An unreadable or empty
// date gives 1 January 1980; an unreadable time adds nothing.
double ControlDateTime(std::string_view date_text, std::string_view time_text, const TDateTimeForm& form);
