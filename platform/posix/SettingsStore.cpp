#include "platform/SettingsStore.h"

#include <cstdlib>

#include "platform/SettingsFile.h"

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> RootFolder(SettingsRoot root) {
  if (root == SettingsRoot::LocalMachine) {
    const char* moved = std::getenv("KV_MACHINE_SETTINGS_FOLDER");
    return fs::path(moved && *moved == '/' ? moved : "/etc/xdg");
  }
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return fs::path(xdg);  // a relative value is to be ignored
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".config";
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> SettingsKeyFile(SettingsRoot root, std::string_view key_path) {
  fs::path relative;
  while (!key_path.empty()) {
    size_t end = key_path.find_first_of("\\/");
    std::string_view part = key_path.substr(0, end);
    key_path = end == key_path.npos ? std::string_view{} : key_path.substr(end + 1);
    if (part.empty()) continue;
    if (part == "." || part == "..") return std::nullopt;
    relative /= std::string(part);
  }
  auto folder = RootFolder(root);
  if (relative.empty() || !folder) return std::nullopt;
  relative += ".ini";
  return *folder / relative;
}

std::optional<TSettingsKey> TSettingsKey::Open(SettingsRoot root, std::string_view key_path, bool create) {
  auto file = SettingsKeyFile(root, key_path);
  if (!file) return std::nullopt;
  return OpenFile(*file, create);
}

std::optional<TSettingsKey> TSettingsKey::OpenFile(const fs::path& file, bool create) {
  if (!OpenSettingsFile(file, create)) return std::nullopt;
  return TSettingsKey(file);
}

std::optional<std::string> TSettingsKey::ReadString(std::string_view subkey, std::string_view name) const {
  return SettingsFileReadString(file_, subkey, name);
}

std::optional<std::string> TSettingsKey::ReadOwnValue(std::string_view name) const {
  return SettingsFileReadOwnValue(file_, name);
}

bool TSettingsKey::WriteString(std::string_view subkey, std::string_view name, std::string_view value) {
  return WriteStrings(subkey, {{std::string(name), std::string(value)}});
}

bool TSettingsKey::WriteStrings(std::string_view subkey,
                                const std::vector<std::pair<std::string, std::string>>& values) {
  return SettingsFileWriteStrings(file_, subkey, values);
}

bool TSettingsKey::DeleteValue(std::string_view subkey, std::string_view name) {
  return SettingsFileDeleteValue(file_, subkey, name);
}
