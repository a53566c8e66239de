#include "platform/OsRelease.h"

#include <map>

#include "platform/AsciiText.h"
#include "platform/FileBytes.h"

namespace {

// A few lines of text; anything larger is not that file.
constexpr uintmax_t kMaxOsReleaseBytes = 64 * 1024;

std::string Unquoted(std::string_view value) {
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
    return std::string(value.substr(1, value.size() - 2));
  const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
  if (quoted) value = value.substr(1, value.size() - 2);
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size() &&
        (!quoted || std::string_view("\"\\$`").find(value[i + 1]) != std::string_view::npos))
      ++i;
    out += value[i];
  }
  return out;
}

}  // namespace

std::string OsReleaseName(std::string_view text) {
  std::map<std::string, std::string> values;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = TrimBlanks(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const size_t eq = line.find('=');
    if (line.empty() || line.front() == '#' || eq == std::string_view::npos) continue;
    values.emplace(std::string(line.substr(0, eq)), Unquoted(line.substr(eq + 1)));
  }
  auto value = [&](const char* key) {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  };
  if (!value("PRETTY_NAME").empty()) return value("PRETTY_NAME");
  if (value("NAME").empty()) return "Linux";
  return value("VERSION").empty() ? value("NAME") : value("NAME") + " " + value("VERSION");
}

std::optional<std::string> SystemOsReleaseName() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"})
    if (auto text = ReadFileBounded(path, kMaxOsReleaseBytes)) return OsReleaseName(*text);
  return std::nullopt;
}
