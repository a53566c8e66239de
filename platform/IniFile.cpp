#include "platform/IniFile.h"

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

// FNV-1a over the ASCII-lower-cased name, so that look-ups need no folded copy.
uint32_t FoldedHash(std::string_view name) {
  uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ uint8_t(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c)) * 16777619u;
  return h;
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
  size_t slots = 16;
  while (slots < 2 * sections_.size()) slots *= 2;
  section_slots_.assign(slots, 0);
  for (size_t i = 0; i < sections_.size(); ++i) {
    size_t at = FoldedHash(sections_[i].name) & (slots - 1);
    while (section_slots_[at] &&
           !EqualsIgnoreAsciiCase(sections_[section_slots_[at] - 1].name, sections_[i].name))
      at = (at + 1) & (slots - 1);
    if (!section_slots_[at]) section_slots_[at] = uint32_t(i + 1);  // the first of a name is the one found
  }
}

std::optional<IniFile> IniFile::Load(const std::filesystem::path& path) {
  auto bytes = ReadFileBounded(path, kMaxIniFileBytes);
  if (!bytes) return std::nullopt;
  return FromText(DecodeTextBytes(*bytes));
}

bool IniFile::HasSection(std::string_view section) const { return FindSection(section) != nullptr; }

const IniFile::Section* IniFile::FindSection(std::string_view section) const {
  if (section_slots_.empty()) return nullptr;
  section = TrimBlanks(section);
  size_t mask = section_slots_.size() - 1;
  for (size_t at = FoldedHash(section) & mask; section_slots_[at]; at = (at + 1) & mask) {
    const Section& candidate = sections_[section_slots_[at] - 1];
    if (EqualsIgnoreAsciiCase(candidate.name, section)) return &candidate;
  }
  return nullptr;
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
