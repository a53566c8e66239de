/*
 * Derives the suite's addresses, file names and folders from the major version, the update host
 * and the executable's place. The executable's drive decides where the settings file lies, and
 * that file may in turn name the data folder. Paths are worked out anew at each call, so an
 * override of the executable path takes effect at once.
 */
#include "suite/SuiteLocations.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "platform/DriveBus.h"
#include "platform/IniFile.h"
#include "platform/KnownFolders.h"
#include "platform/PathRoutines.h"
#include "platform/PathText.h"
#include "platform/ProcessInfo.h"
#include "suite/ProgramSettings.h"
#include "suite/SuiteLocationsTesting.h"

namespace {

constexpr const char* kSettingsFileName = "settings_folder.txt";

// Returned by reference, so that the test hook writes the same object ExecutablePath() reads.
std::optional<std::string>& ExecutablePathOverride() {
  static std::optional<std::string> path;
  return path;
}

std::string ExecutablePath() { return ExecutablePathOverride().value_or(OwnExecutablePath()); }

std::string ExecutableFolder() {
  std::string path = ExecutablePath();
  const size_t delimiter = LastPathDelimiter(path);
  // The delimiter is kept so that a file name can be appended directly; a path without one gives
  // an empty folder.
  return delimiter == std::string::npos ? std::string() : path.substr(0, delimiter + 1);
}

// The system's profile reader drops one pair of matching quotes around a value,
// so that a path with blanks may be written in quotes.
std::string WithoutEnclosingQuotes(std::string value) {
  // At least two characters are required, or a lone quote would count as both ends of a pair.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

std::string DisplayName(TSuiteComponent component) {
  switch (component) {
    case TSuiteComponent::Korvel:
      return "Korvel";
  }
  return {};
}

}  // namespace

void OverrideExecutablePathForTesting(std::optional<std::string> path) {
  ExecutablePathOverride() = std::move(path);
}

std::string UpdateBaseURL() { return UpdateBaseURL(ProgramSettings().update_host); }

std::string UpdateBaseURL(const std::string& host) {
  return "https://" + host + "/downloads/version" + std::to_string(kMajorVersion) + "/";
}

std::string ControlFileURL() { return ControlFileURL(ProgramSettings().update_host); }

std::string ControlFileURL(const std::string& host) {
  return UpdateBaseURL(host) + "KVUpdate" + std::to_string(kMajorVersion) + ".inf";
}

std::string ComponentFileName(TSuiteComponent component) {
  std::string name = DisplayName(component);
  std::replace(name.begin(), name.end(), ' ', '_');
  // Korvel becomes "Korvel7.exe"; an empty display name stays empty rather than turning into
  // "7.exe".
  if (!name.empty()) name += std::to_string(kMajorVersion) + ".exe";
  return name;
}

std::string OccasionalDllFileName() { return "kv" + std::to_string(kMajorVersion) + "occasional.dll"; }

std::string MyDocumentsFolder() {
  std::optional<std::string> documents = DocumentsFolder();
  // Passes through SettingsFileName() and SettingsAndDataFolder() to their callers when the
  // program does not run from USB.
  if (!documents) throw std::runtime_error("Couldn't find My Documents folder location.");
  return *documents;
}

std::string SuiteDocumentsFolder() {
  return WithTrailingDelimiter(MyDocumentsFolder()) + "korvl" + std::to_string(kMajorVersion);
}

uint8_t DriveBusType(const std::string& path) { return PathBusType(path); }

bool IsRunningFromUSB() {
  std::string exe = ExecutablePath();
  // A network share has no drive of its own, whatever the machine serving it uses.
  if (IsOnNetworkFileSystem(exe)) return false;
  return DriveBusType(exe) == kBusTypeUsb;
}

std::string SettingsFileName() {
  // Decided before Documents is looked up, so a start from USB works without that folder.
  if (IsRunningFromUSB()) return ExecutableFolder() + kSettingsFileName;
  return WithTrailingDelimiter(SuiteDocumentsFolder()) + kSettingsFileName;
}

std::string SettingsAndDataFolder() {
  std::string folder;
  std::string file = SettingsFileName();
  std::error_code ec;
  if (std::filesystem::exists(PathFromUtf8(file), ec)) {
    if (std::optional<IniFile> ini = IniFile::Load(PathFromUtf8(file)))
      folder = WithoutEnclosingQuotes(ini->ReadString("Settings", "folder"));
  }
  // Compared after the quotes are gone and with case respected: a quoted "self" counts, "Self" is
  // taken as a folder name.
  if (folder == "self") folder = ExecutableFolder();
  return folder;
}
