#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// An ini file read the way the system's profile reader reads one: section and
// key names compare without regard to ASCII case, blanks around names and
// values are trimmed, a line whose first non-blank character is ';' is a
// comment, lines before the first section are ignored, and of repeated
// sections or keys the first one is the one found. The text is parsed once;
// a look-up costs a binary search over the section names plus the size of its
// section.
// Where a format's syntax is stricter than the profile reader's.
struct IniSyntax {
  // Trim every character up to the blank (control characters too), not blanks only.
  bool trim_control_characters = false;
  // Only a line that begins with '[' and ends with ']' starts a section.
  bool section_needs_closing_bracket = false;
};

// Settings files are small; a larger one is not read at all.
inline constexpr uintmax_t kMaxIniFileBytes = uintmax_t(16) << 20;

class IniFile {
 public:
  // Views into the file's text, which the IniFile keeps.
  using Entry = std::pair<std::string_view, std::string_view>;

  struct Section {
    std::string_view name;
    std::span<const Entry> entries;  // in file order, repeated keys included
  };

  IniFile() = default;
  // Moving keeps every view valid; a copy would have to re-aim them all, and no one needs one.
  IniFile(IniFile&&) = default;
  IniFile& operator=(IniFile&&) = default;
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  static IniFile FromText(std::string utf8) { return FromText(std::move(utf8), IniSyntax{}); }
  static IniFile FromText(std::string utf8, const IniSyntax& syntax);
  // The file's bytes go through DecodeTextBytes; nullopt when it cannot be
  // read, is no regular file or is larger than kMaxIniFileBytes.
  static std::optional<IniFile> Load(const std::filesystem::path& path);

  bool HasSection(std::string_view section) const;
  const Section* FindSection(std::string_view section) const;
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def = {}) const;
  const std::vector<Section>& Sections() const { return sections_; }

 private:
  void IndexSections();

  // Held by pointer so that the views stay where they are when the IniFile moves.
  std::unique_ptr<const std::string> text_;
  std::vector<Entry> entries_;  // of every section, one after the other
  std::vector<Section> sections_;
  // The first section of each name, sorted by name with ASCII case folded
  // (the first eight folded bytes as a number, then the rest). A server chooses
  // the names: unlike a hash table, no choice of them makes this index slower
  // to build or search. A key is then found by scanning its section's entries,
  // which keeps parsing to one pass without a per-key index.
  struct IndexEntry {
    uint64_t prefix;
    uint32_t section;  // into sections_
  };
  std::vector<IndexEntry> section_index_;
};
