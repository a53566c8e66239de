#pragma once
#include <optional>
#include <string>
#include <string_view>

// What the user's locale says about dates and times: on Linux from the locale
// settings (LC_ALL, LC_TIME, LANG), on Windows from the user's regional settings.

// The date in the locale's short form; nullopt when the locale cannot make one.
std::optional<std::string> UserShortDate(int year, int month, int day);

// The separators between the parts of a date and of a time; empty where the
// locale is unknown or shows none.
struct TLocaleSeparators {
  std::string date;
  std::string time;
};
TLocaleSeparators UserLocaleSeparators();

// The text between the first two conversions of a strftime format ("%d.%m.%Y"
// gives "."), or fallback when there is none.
std::string SeparatorOfFormat(std::string_view format, std::string_view fallback);
