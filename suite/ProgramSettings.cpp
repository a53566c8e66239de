/*
 * Lays the values read from an ini file over built-in defaults and keeps one loaded copy for the
 * whole process. LoadProgramSettings does the reading for a given path, and ProgramSettings calls
 * it on first use.
 */
#include "suite/ProgramSettings.h"

#include <string_view>

#include "platform/IniFile.h"
#include "platform/PathText.h"
#include "platform/ProcessInfo.h"

namespace {

TProgramSettings Defaults() {
  TProgramSettings s;
  s.update_host = "update.korvel-tools.example";
  s.update_account = "kvupdate";
  s.group_link_url = "https://community.korvel-tools.example/group/";
  s.hint_url = "https://www.korvel-tools.example/";
  s.download_page_url = "https://www.korvel-tools.example/download/";
  return s;
}

// Overwrites value only with non-empty text, so whatever Defaults put there survives an empty
// read.
void Take(const IniFile& ini, std::string_view section, std::string_view key, std::string& value) {
  std::string read = ini.ReadString(section, key);
  if (!read.empty()) value = std::move(read);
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
  Take(*ini, "Links", "group", s.group_link_url);
  Take(*ini, "Links", "hint", s.hint_url);
  Take(*ini, "Links", "download", s.download_page_url);
  return s;
}

const TProgramSettings& ProgramSettings() {
  // A function-local static is initialised once, even when threads race for the first call. Later
  // edits to the file are therefore not seen until the program starts again.
  static const TProgramSettings settings =
      LoadProgramSettings(OwnExecutableFolder() + kProgramSettingsFileName);
  return settings;
}
