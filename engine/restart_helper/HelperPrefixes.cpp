/*
 * Turns location prefixes in a text into folders. ExpandHelperPrefixes hands the names found by
 * the scan to HelperPrefixFolder, where an empty result means that there is no folder to put in.
 */
#include "engine/restart_helper/HelperPrefixes.h"

#include <system_error>

#include "engine/PrefixScan.h"
#include "platform/KnownFolders.h"
#include "platform/PrivateTempFolder.h"
#include "platform/SettingsStore.h"

namespace {

// Empty when the key cannot be opened; a missing value is an empty folder.
std::string ProgramFilesFolder() {
  auto key =
      TSettingsKey::Open(SettingsRoot::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion", false);
  if (!key) return {};
  // A missing value is normalised like other folders, while a key that cannot be opened has
  // already returned the empty result.
  return NormalizePrefixFolder(key->ReadOwnValue("ProgramFilesDir").value_or(""));
}

std::string TemporaryFolder() {
  try {
    // A failure arrives as an exception; turned into the empty result, it does not end the
    // expansion of the text.
    return NormalizePrefixFolder(PrivateTempFolder());
  } catch (const std::system_error&) {
    return {};
  }
}

}  // namespace

std::string HelperPrefixFolder(const std::string& name, const std::string& app_folder) {
  // Names are compared exactly, letter case included.
  if (name == "WIN") return NormalizePrefixFolder(WindowsFolder());
  if (name == "APP") return NormalizePrefixFolder(app_folder);
  if (name == "SYS") return NormalizePrefixFolder(SystemFolder());
  if (name == "TMP") return TemporaryFolder();
  if (name == "PF") return ProgramFilesFolder();
  return {};
}

std::string ExpandHelperPrefixes(const std::string& text, const std::string& app_folder) {
  return UsePlatformSeparators(ScanLocationPrefixes(
      text, [&](const std::string& name) { return HelperPrefixFolder(name, app_folder); }));
}
