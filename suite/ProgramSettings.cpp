/*
 * Builds the settings by laying the values of an INI file over built-in defaults. Each key is read
 * into the field that already holds its default, and an empty or unusable value leaves that field
 * alone. The program's own settings are loaded once and shared from then on.
 */
#include "suite/ProgramSettings.h"

#include <charconv>
#include <string_view>

#include "platform/IniFile.h"
#include "platform/PathText.h"
#include "platform/ProcessInfo.h"

namespace {

// Fields not named here stay empty or keep the struct's own initial numbers.
TProgramSettings Defaults() {
  TProgramSettings s;
  s.update_host = "update.korvel-tools.example";
  s.update_account = "kvupdate";
  s.group_link_url = "https://community.korvel-tools.example/group/";
  s.hint_url = "https://www.korvel-tools.example/";
  s.download_page_url = "https://www.korvel-tools.example/download/";
  s.product = "KorvelTools7";
  s.channel = "stable";
  return s;
}

// A key can replace a default but not clear it: "host=" with nothing after it keeps the built-in
// host.
void Take(const IniFile& ini, std::string_view section, std::string_view key, std::string& value) {
  std::string read = ini.ReadString(section, key);
  if (!read.empty()) value = std::move(read);
}

// A number of seconds from 0 to a day; anything else leaves the default.
void TakeSeconds(const IniFile& ini, std::string_view section, std::string_view key, int& value) {
  const std::string read = ini.ReadString(section, key);
  int seconds = 0;
  const auto [end, failed] = std::from_chars(read.data(), read.data() + read.size(), seconds);
  // Parsing stops at the first character that is no digit, so the end is compared as well: "30s"
  // and "90000" keep the default, "86400" is taken.
  if (failed == std::errc() && end == read.data() + read.size() && seconds >= 0 && seconds <= 86400)
    value = seconds;
}

}  // namespace

TProgramSettings LoadProgramSettings(const std::string& ini_path) {
  TProgramSettings s = Defaults();
  std::optional<IniFile> ini = IniFile::Load(PathFromUtf8(ini_path));
  if (!ini) return s;
  Take(*ini, "Update", "host", s.update_host);
  Take(*ini, "Update", "account", s.update_account);
  Take(*ini, "Update", "password", s.scrambled_password);
  Take(*ini, "Update", "key", s.scrambler_key);
  Take(*ini, "Update", "ca_bundle", s.ca_bundle);
  Take(*ini, "Update", "release_key", s.release_public_key);
  Take(*ini, "Update", "root_keys", s.root_keys);
  Take(*ini, "Update", "root_threshold", s.root_threshold);
  Take(*ini, "Update", "product", s.product);
  Take(*ini, "Update", "channel", s.channel);
  TakeSeconds(*ini, "Update", "clock_skew", s.clock_skew_seconds);
  TakeSeconds(*ini, "Update", "health_check", s.health_check_seconds);
  Take(*ini, "Links", "group", s.group_link_url);
  Take(*ini, "Links", "hint", s.hint_url);
  Take(*ini, "Links", "download", s.download_page_url);
  return s;
}

const TProgramSettings& ProgramSettings() {
  // Loaded at the first call, which the language makes safe across threads; later edits of the
  // file are not seen until the program starts again.
  static const TProgramSettings settings =
      LoadProgramSettings(OwnExecutableFolder() + kProgramSettingsFileName);
  return settings;
}
