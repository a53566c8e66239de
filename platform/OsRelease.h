#pragma once
#include <optional>
#include <string>
#include <string_view>

// The system's name as an os-release file gives it: PRETTY_NAME, else NAME
// and VERSION, else "Linux" (the file format's default). Values may be quoted
// as in a shell, with backslash escapes inside double quotes.
std::string OsReleaseName(std::string_view text);

// The name from /etc/os-release, else /usr/lib/os-release; nullopt when
// neither can be read.
std::optional<std::string> SystemOsReleaseName();
