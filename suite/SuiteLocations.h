#pragma once
#include <cstdint>
#include <string>

// The suite's major version: part of the update address, the control file
// name, the main program's file name and the suite's folder under Documents.
inline constexpr int kMajorVersion = 7;

enum class TSuiteComponent { Korvel };

std::string UpdateBaseURL();
std::string ControlFileURL();
// The same for a given update host (the two above use the program's settings).
std::string UpdateBaseURL(const std::string& host);
std::string ControlFileURL(const std::string& host);
std::string ComponentFileName(TSuiteComponent component);
// The suite's DLL that packages may carry but no installation takes: "kv7occasional.dll".
std::string OccasionalDllFileName();
std::string MyDocumentsFolder();  // throws std::runtime_error "Couldn't find My Documents folder location."
std::string SuiteDocumentsFolder();  // no trailing delimiter
// Bus type of the storage that holds `path` (7 = USB): on Linux its block
// device's, on Windows its drive's answer to the storage query; 0 when unknown
// and for network paths.
uint8_t DriveBusType(const std::string& path);
// The executable's drive is USB-attached; a network file system never is.
bool IsRunningFromUSB();
// settings_folder.txt beside the executable when running from USB, else in SuiteDocumentsFolder().
std::string SettingsFileName();
// [Settings] folder= of that file as written, less one pair of enclosing quotes
// ("self": the executable's folder, ending in its delimiter);
// empty without the file or the key.
std::string SettingsAndDataFolder();
