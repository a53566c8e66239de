#pragma once
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// An entry's stored name as a path relative to the target folder, with '/'
// between folders: '\' and '/' both separate folders. A name that is
// absolute, starts with a drive ("C:"), has a ".." part or names no file (empty,
// or ending in a separator or ".") gives nullopt.
// Names not marked as UTF-8 are read as UTF-8 when valid, else as Windows-1252.
std::optional<std::string> EntryRelativePath(std::string_view stored_name, bool utf8_flag);

// A cabinet's DOS date and time, taken as local time; nullopt for an
// impossible date or time.
std::optional<time_t> DosLocalTime(int year, int month, int day, int hour, int minute, int second);
