/*
 * Works on ini text as a list of lines. Writing and deleting both go through Rewrite, which edits
 * the lines in memory and replaces the file as its last step, so a failure before that leaves the
 * file as it was. Reading and changing share ReadText, and thus one size limit and one decoding.
 */
#include "platform/SettingsFile.h"

#include <system_error>

#include "platform/AsciiText.h"
#include "platform/AtomicFile.h"
#include "platform/FileBytes.h"
#include "platform/FileIO.h"
#include "platform/IniFile.h"
#include "platform/PathText.h"
#include "platform/TextDecoding.h"

namespace fs = std::filesystem;

namespace {

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != s.npos; }

// Refuses what would read back as something else: a name starting with ';' would be a comment, one
// starting with '[' a header, and an '=' would end the name early.
bool CanBeWritten(std::string_view subkey, const std::vector<std::pair<std::string, std::string>>& values) {
  if (HasLineBreak(subkey) || subkey.find(']') != subkey.npos) return false;
  for (const auto& [name, value] : values) {
    std::string_view n = TrimBlanks(name);
    if (n.empty() || n.front() == ';' || n.front() == '[' || n.find('=') != n.npos || HasLineBreak(n) ||
        HasLineBreak(value))
      return false;
  }
  return true;
}

// A section header's name, by the same rules the reader applies.
std::optional<std::string_view> HeaderName(std::string_view line) {
  line = TrimBlanks(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  // Without a ']' the rest of the line is the name; "[ a ]x" gives "a".
  size_t close = line.find(']', 1);
  return TrimBlanks(line.substr(1, close == line.npos ? line.npos : close - 1));
}

bool IsValueLine(std::string_view line, std::string_view name) {
  line = TrimBlanks(line);
  if (line.empty() || line.front() == ';') return false;
  size_t eq = line.find('=');
  return eq != line.npos && EqualsIgnoreAsciiCase(TrimBlanks(line.substr(0, eq)), TrimBlanks(name));
}

// A final line break adds no empty line: "a\n\nb\n" gives a, an empty line and b.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    text = end == text.npos ? std::string_view{} : text.substr(end + 1);
  }
  return lines;
}

std::optional<std::string> ReadText(const fs::path& file) {
  auto bytes = ReadFileBounded(file, kMaxSettingsFileBytes);
  if (!bytes) return std::nullopt;
  return DecodeTextBytes(*bytes);
}

bool Rewrite(const fs::path& file, std::string_view subkey,
             const std::vector<std::pair<std::string, std::string>>& values, bool remove) {
  std::error_code ec;
  // A missing file starts as empty text, so a write makes it and a delete finds nothing to do.
  std::optional<std::string> text = fs::exists(file, ec) ? ReadText(file) : std::string();
  if (!text) return false;  // never replace a file that could not be read in full
  std::vector<std::string> lines = SplitLines(*text);
  size_t header = 0;
  // A line that is no header compares as "\n", which no subkey passed by CanBeWritten equals; with
  // "" instead, an empty subkey would match the first ordinary line.
  while (header < lines.size() &&
         !EqualsIgnoreAsciiCase(HeaderName(lines[header]).value_or("\n"), TrimBlanks(subkey)))
    ++header;
  bool changed = false;
  if (header == lines.size()) {
    if (remove) return true;
    if (!lines.empty() && !TrimBlanks(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + std::string(TrimBlanks(subkey)) + "]");
    for (const auto& [name, value] : values) lines.push_back(std::string(TrimBlanks(name)) + "=" + value);
    changed = true;
  } else {
    for (const auto& [name, value] : values) {
      // Searched again for each value, since inserting and erasing move the section's end.
      size_t end = header + 1;
      while (end < lines.size() && !HeaderName(lines[end])) ++end;
      // A new value goes after the last non-blank line, which keeps the blank lines before the
      // next section: with "[s]", "a=1", "", "[t]" it is inserted at index 2.
      size_t last_filled = header;
      bool done = false;
      for (size_t i = header + 1; i < end; ++i) {
        if (!IsValueLine(lines[i], name)) {
          if (!TrimBlanks(lines[i]).empty()) last_filled = i;
          continue;
        }
        if (remove) {
          // Stepping back lets ++i reach the line that moved up, so repeated lines of the name go
          // too.
          lines.erase(lines.begin() + ptrdiff_t(i--));
          --end;
          changed = true;
        } else if (!done) {  // the name keeps the spelling it has in the file
          std::string_view line = TrimBlanks(lines[i]);
          // The right side is built in full before the assignment, while `line` still points into
          // the old text.
          lines[i] = std::string(TrimBlanks(line.substr(0, line.find('=')))) + "=" + value;
          done = changed = true;
        }
      }
      if (!remove && !done) {
        lines.insert(lines.begin() + ptrdiff_t(last_filled + 1), std::string(TrimBlanks(name)) + "=" + value);
        changed = true;
      }
    }
  }
  if (!changed) return true;
  std::string out;
  // Line ends become "\n" throughout, as SplitLines dropped any '\r' before them.
  for (const auto& line : lines) out += line + "\n";
  try {
    WriteFileAtomically(file, out);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace

bool OpenSettingsFile(const fs::path& file, bool create) {
  const std::string path = Utf8Path(file);
  if (OpenRegularFileForReading(path)) return true;
  // Any error but ENOENT ends here, even with `create`.
  if (!create || errno != ENOENT) return false;
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  return bool(OpenForAppending(path));
}

std::optional<std::string> SettingsFileReadString(const fs::path& file, std::string_view subkey,
                                                  std::string_view name) {
  auto text = ReadText(file);
  if (!text) return std::nullopt;
  return IniFile::FromText(*text).Find(subkey, name);
}

std::optional<std::string> SettingsFileReadOwnValue(const fs::path& file, std::string_view name) {
  auto text = ReadText(file);
  if (!text) return std::nullopt;
  for (const std::string& line : SplitLines(*text)) {
    // The key's own values end at the first header, so a section's value of the same name is not
    // found.
    if (HeaderName(line)) break;
    if (!IsValueLine(line, name)) continue;
    std::string_view trimmed = TrimBlanks(line);
    return std::string(TrimBlanks(trimmed.substr(trimmed.find('=') + 1)));
  }
  return std::nullopt;
}

bool SettingsFileWriteStrings(const fs::path& file, std::string_view subkey,
                              const std::vector<std::pair<std::string, std::string>>& values) {
  return CanBeWritten(subkey, values) && Rewrite(file, subkey, values, false);
}

// Needs no CanBeWritten, since removing puts neither the name nor the empty value into the file.
bool SettingsFileDeleteValue(const fs::path& file, std::string_view subkey, std::string_view name) {
  return Rewrite(file, subkey, {{std::string(name), std::string()}}, true);
}
