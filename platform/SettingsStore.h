#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The registry's stand-in: a key path "A\B\C" is the ini file A/B/C.ini under
// the root's folder ($XDG_CONFIG_HOME, else ~/.config, for the current user;
// /etc/xdg, or an absolute $KV_MACHINE_SETTINGS_FOLDER, for the local
// machine), a subkey is a section of that file and a value is a name=value
// line in it. The key's own values are the lines before its first section.
// On Windows the store is the registry itself (platform/windows/SettingsStore.cpp);
// a key opened by OpenFile is an ini file on both (platform/SettingsFile.h).
enum class SettingsRoot { CurrentUser, LocalMachine };

// The file of a key; nullopt when the key path has no name in it or a "." or
// ".." part, or when the current user has no configuration folder.
std::optional<std::filesystem::path> SettingsKeyFile(SettingsRoot root, std::string_view key_path);

class TSettingsKey {
 public:
  // An existing key, or with `create` a key made (with its folders) when
  // missing; nullopt when the file cannot be read or created.
  static std::optional<TSettingsKey> Open(SettingsRoot root, std::string_view key_path, bool create);
  static std::optional<TSettingsKey> OpenFile(const std::filesystem::path& file, bool create);

  // Names compare without regard to ASCII case; the file is read afresh each time.
  std::optional<std::string> ReadString(std::string_view subkey, std::string_view name) const;
  // A value of the key itself, by the same rules.
  std::optional<std::string> ReadOwnValue(std::string_view name) const;
  // Each call rewrites the whole file in one step (written beside it, then
  // renamed over it); false when it cannot be written or a name or value
  // cannot be held by a line (line breaks, an '=' in a name, a ']' in a subkey).
  bool WriteString(std::string_view subkey, std::string_view name, std::string_view value);
  bool WriteStrings(std::string_view subkey, const std::vector<std::pair<std::string, std::string>>& values);
  // True when the value is gone afterwards (also when there was none).
  bool DeleteValue(std::string_view subkey, std::string_view name);

  const std::filesystem::path& FilePath() const { return file_; }

 private:
  explicit TSettingsKey(std::filesystem::path file, bool in_registry = false)
      : file_(std::move(file)), in_registry_(in_registry) {}

  std::filesystem::path file_;         // on Windows the registry key's path, unless it is a file's
  [[maybe_unused]] bool in_registry_;  // read on Windows only
};
