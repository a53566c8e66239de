#include "platform/IniFile.h"

#include "platform/AsciiText.h"
#include "platform/FileBytes.h"
#include "platform/TextDecoding.h"

namespace {

std::string_view TrimControls(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// find_first_of would search the two break characters once per character.
size_t LineEnd(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' || text[i] == '\r') return i;
  return std::string_view::npos;
}

}  // namespace

IniFile IniFile::FromText(std::string_view text, const IniSyntax& syntax) {
  auto trim = syntax.trim_control_characters ? TrimControls : TrimBlanks;
  IniFile ini;
  Section* current = nullptr;
  while (!text.empty()) {
    size_t end = LineEnd(text);
    std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[' && (!syntax.section_needs_closing_bracket || line.back() == ']')) {
      size_t close = syntax.section_needs_closing_bracket ? line.size() - 1 : line.find(']', 1);
      std::string_view name = trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
      ini.sections_.push_back(Section{std::string(name), {}});
      current = &ini.sections_.back();
      ini.section_index_.try_emplace(ToLowerAscii(name), ini.sections_.size() - 1);
      continue;
    }
    if (!current) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    current->entries.emplace_back(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
  }
  return ini;
}

std::optional<IniFile> IniFile::Load(const std::filesystem::path& path) {
  auto bytes = ReadFileBounded(path, kMaxIniFileBytes);
  if (!bytes) return std::nullopt;
  return FromText(DecodeTextBytes(*bytes));
}

bool IniFile::HasSection(std::string_view section) const { return FindSection(section) != nullptr; }

const IniFile::Section* IniFile::FindSection(std::string_view section) const {
  auto it = section_index_.find(ToLowerAscii(TrimBlanks(section)));
  return it == section_index_.end() ? nullptr : &sections_[it->second];
}

std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const {
  const Section* found = FindSection(section);
  if (!found) return std::nullopt;
  key = TrimBlanks(key);
  for (const auto& [name, value] : found->entries)
    if (EqualsIgnoreAsciiCase(name, key)) return value;
  return std::nullopt;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  auto v = Find(section, key);
  return v ? *v : std::string(def);
}
