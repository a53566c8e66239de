#include "platform/KnownFolders.h"

#include <cstdlib>
#include <fstream>
#include <string_view>

#include "platform/AsciiText.h"

namespace {

// user-dirs.dirs is a few lines; anything bigger is not that file.
constexpr std::streamsize kMaxUserDirsBytes = 64 * 1024;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// "/" as $HOME must not give "//Documents".
std::string Join(const std::string& folder, std::string_view rest) {
  if (folder == "/" && !rest.empty()) return std::string(rest);
  return folder + std::string(rest);
}

// Relative values of the XDG variables (and of ours) are to be ignored.
std::string AbsoluteEnv(const char* name) {
  std::string value = Env(name);
  return !value.empty() && value.front() == '/' ? value : std::string();
}

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string bytes(kMaxUserDirsBytes, '\0');
  in.read(bytes.data(), kMaxUserDirsBytes);
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// The value of XDG_DOCUMENTS_DIR="..." as the shell would read it: "$HOME/..."
// or an absolute path, with backslash escapes. Anything else is no answer.
std::optional<std::string> ParseDocumentsLine(std::string_view line, const std::string& home) {
  constexpr std::string_view kName = "XDG_DOCUMENTS_DIR=";
  line = TrimBlanks(line);
  if (!line.starts_with(kName)) return std::nullopt;
  line.remove_prefix(kName.size());
  if (line.size() < 2 || line.front() != '"') return std::nullopt;
  std::string value;
  size_t i = 1;
  for (; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    value += line[i];
  }
  if (i == line.size()) return std::nullopt;  // no closing quote
  if (value == "$HOME" || value.starts_with("$HOME/"))
    return WithoutTrailingSlash(Join(home, value.substr(5)));
  if (!value.empty() && value.front() == '/') return WithoutTrailingSlash(value);
  return std::nullopt;
}

std::optional<std::string> DocumentsFromUserDirs(const std::string& home) {
  std::string config = WithoutTrailingSlash(AbsoluteEnv("XDG_CONFIG_HOME"));
  if (config.empty()) config = Join(home, "/.config");
  std::string text = ReadSmallFile(Join(config, "/user-dirs.dirs"));
  std::optional<std::string> found;
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Like the shell that sources the file, the last assignment wins.
    if (auto value = ParseDocumentsLine(line, home)) found = value;
  }
  return found;
}

}  // namespace

std::optional<std::string> DocumentsFolder() {
  std::string home = WithoutTrailingSlash(Env("HOME"));
  if (home.empty()) return std::nullopt;
  if (auto documents = DocumentsFromUserDirs(home)) return documents;
  return Join(home, "/Documents");
}

std::string TempFolder() {
  std::string tmp = Env("TMPDIR");
  return tmp.empty() ? std::string("/tmp") : WithoutTrailingSlash(tmp);
}

std::string LocalAppDataFolder() {
  std::string data = AbsoluteEnv("XDG_DATA_HOME");
  if (!data.empty()) return WithoutTrailingSlash(data);
  std::string home = WithoutTrailingSlash(Env("HOME"));
  return home.empty() ? std::string() : Join(home, "/.local/share");
}

std::string UserStateFolder() {
  std::string state = AbsoluteEnv("XDG_STATE_HOME");
  if (!state.empty()) return WithoutTrailingSlash(state);
  std::string home = WithoutTrailingSlash(Env("HOME"));
  return home.empty() ? std::string() : Join(home, "/.local/state");
}

std::string ProgramDataFolder() { return "/var/lib"; }
std::string WindowsFolder() {
  std::string moved = WithoutTrailingSlash(AbsoluteEnv("KV_WINDOWS_FOLDER"));
  return moved.empty() ? std::string("/etc") : moved;
}

std::string SystemFolder() {
  std::string moved = WithoutTrailingSlash(AbsoluteEnv("KV_SYSTEM_FOLDER"));
  return moved.empty() ? std::string("/usr/lib") : moved;
}
