#pragma once
#include <optional>
#include <string>
#include <string_view>

// Dates and times are day numbers: whole days since 30 December 1899 plus the
// fraction of the day. The readers and writers here take their forms and
// separators as arguments and touch no process-wide setting.

// The clock a file's last-write time is read on: the user's local time, or UTC
// for a release whose control file says its time is UTC.
enum class TFileTimeZone { local, utc };

inline constexpr double kDayNumberOf1980 = 29221.0;  // 1 January 1980, 00:00

// nullopt for a day that does not exist (years 1 to 9999).
std::optional<double> EncodeDayNumber(int year, int month, int day);

struct CivilDateTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};
// The calendar parts of a day number, rounded to the millisecond; nullopt
// outside years 1 to 9999 (or for a value that is not a number).
std::optional<CivilDateTime> DecodeDayNumber(double day_number);

// Day, month and year numbers joined by `separator`, in the order the first of
// the letters d, m and y in `date_format` gives (d: day-month-year, y:
// year-month-day, otherwise month-day-year). A year of one or two digits is
// taken as 1950-2049.
std::optional<double> ParseDateText(std::string_view text, std::string_view date_format,
                                    std::string_view separator);
// Hours and minutes, seconds optional, joined by `separator`, with an optional
// AM/PM marker; the fraction of the day.
std::optional<double> ParseTimeText(std::string_view text, std::string_view separator);

// A day number plus a time of day (a fraction); before 30 December 1899 the
// day number is negative and its fraction counts away from zero.
inline double CombineDateAndTime(double date, double time) { return date >= 0 ? date + time : date - time; }

// "dd/mm/yyyy" with `separator` in place of '/'.
std::string FormatDateText(double day_number, std::string_view separator);
// "hh:nn:ss" (24-hour clock) with `separator` in place of ':'.
std::string FormatTimeText(double day_number, std::string_view separator);
