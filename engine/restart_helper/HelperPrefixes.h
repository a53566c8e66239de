#pragma once
#include <string>

// Location prefixes in the TARGET values of instruction files. The helper
// knows fewer names than the engine: WIN, APP (the helper's current folder),
// SYS, TMP (the engine's private temporary folder) and PF (the value
// ProgramFilesDir of the local machine's key
// Software\Microsoft\Windows\CurrentVersion). Each folder is normalised as the
// engine's are. An unknown name, a PF key that cannot be opened, or a private
// temporary folder that is not safe to use leaves the braces and the name as
// they are.
std::string HelperPrefixFolder(const std::string& name, const std::string& app_folder);

// The text with its prefixes expanded and '/' for every '\'.
std::string ExpandHelperPrefixes(const std::string& text, const std::string& app_folder);
