#include "platform/IniFile.h"

#include <algorithm>
#include <cstring>

#include "platform/AsciiText.h"
#include "platform/FileBytes.h"
#include "platform/TextDecoding.h"

namespace {

std::string_view TrimControls(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// The lines of a text, each ending at the first LF or CR. memchr finds both
// fast; the next LF is remembered, so that a text of CR-only lines is not
// searched to its end for an LF once per line.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  bool Next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    if (next_lf_ == std::string_view::npos || next_lf_ < pos_) next_lf_ = Find('\n', text_.size());
    size_t end = Find('\r', next_lf_);
    line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return true;
  }

 private:
  // The first `c` from the current position up to `limit` (or `limit` itself).
  size_t Find(char c, size_t limit) const {
    const void* at = std::memchr(text_.data() + pos_, c, limit - pos_);
    return at ? size_t(static_cast<const char*>(at) - text_.data()) : limit;
  }

  std::string_view text_;
  size_t pos_ = 0;
  size_t next_lf_ = std::string_view::npos;  // npos: not searched yet
};

// The first eight bytes of a name, ASCII case folded and zero-padded, as one
// number that orders as those bytes do: most comparisons in the index end there.
uint64_t FoldedPrefix(std::string_view name) {
  uint64_t prefix = 0;
  for (size_t i = 0; i < 8; ++i) {
    const char c = i < name.size() ? name[i] : '\0';
    prefix = prefix << 8 | uint8_t(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return prefix;
}

}  // namespace

IniFile IniFile::FromText(std::string utf8, const IniSyntax& syntax) {
  auto trim = syntax.trim_control_characters ? TrimControls : TrimBlanks;
  IniFile ini;
  ini.text_ = std::make_unique<const std::string>(std::move(utf8));
  std::vector<size_t> first_entry;  // of each section; spans are made once entries_ stops moving
  LineReader lines(*ini.text_);
  for (std::string_view line; lines.Next(line);) {
    line = trim(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[' && (!syntax.section_needs_closing_bracket || line.back() == ']')) {
      size_t close = syntax.section_needs_closing_bracket ? line.size() - 1 : line.find(']', 1);
      std::string_view name = trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
      ini.sections_.push_back(Section{name, {}});
      first_entry.push_back(ini.entries_.size());
      continue;
    }
    if (first_entry.empty()) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    ini.entries_.emplace_back(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
  }
  first_entry.push_back(ini.entries_.size());
  for (size_t i = 0; i < ini.sections_.size(); ++i)
    ini.sections_[i].entries =
        std::span<const Entry>(ini.entries_).subspan(first_entry[i], first_entry[i + 1] - first_entry[i]);
  ini.IndexSections();
  return ini;
}

void IniFile::IndexSections() {
  section_index_.clear();
  section_index_.reserve(sections_.size());
  for (size_t i = 0; i < sections_.size(); ++i)
    section_index_.push_back({FoldedPrefix(sections_[i].name), uint32_t(i)});
  // Among sections of one name file order decides, so the first one stays.
  std::sort(section_index_.begin(), section_index_.end(), [this](const IndexEntry& a, const IndexEntry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    int order = CompareIgnoreAsciiCase(sections_[a.section].name, sections_[b.section].name);
    return order != 0 ? order < 0 : a.section < b.section;
  });
  auto repeats = std::unique(
      section_index_.begin(), section_index_.end(), [this](const IndexEntry& a, const IndexEntry& b) {
        return a.prefix == b.prefix &&
               EqualsIgnoreAsciiCase(sections_[a.section].name, sections_[b.section].name);
      });
  section_index_.erase(repeats, section_index_.end());
}

std::optional<IniFile> IniFile::Load(const std::filesystem::path& path) {
  auto bytes = ReadFileBounded(path, kMaxIniFileBytes);
  if (!bytes) return std::nullopt;
  return FromText(DecodeTextBytes(*bytes));
}

bool IniFile::HasSection(std::string_view section) const { return FindSection(section) != nullptr; }

const IniFile::Section* IniFile::FindSection(std::string_view section) const {
  section = TrimBlanks(section);
  const uint64_t prefix = FoldedPrefix(section);
  auto at = std::lower_bound(section_index_.begin(), section_index_.end(), section,
                             [&](const IndexEntry& e, std::string_view name) {
                               if (e.prefix != prefix) return e.prefix < prefix;
                               return CompareIgnoreAsciiCase(sections_[e.section].name, name) < 0;
                             });
  if (at == section_index_.end() || at->prefix != prefix ||
      !EqualsIgnoreAsciiCase(sections_[at->section].name, section))
    return nullptr;
  return &sections_[at->section];
}

std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const {
  const Section* found = FindSection(section);
  if (!found) return std::nullopt;
  key = TrimBlanks(key);
  for (const auto& [name, value] : found->entries)
    if (EqualsIgnoreAsciiCase(name, key)) return std::string(value);
  return std::nullopt;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  auto v = Find(section, key);
  return v ? *v : std::string(def);
}
