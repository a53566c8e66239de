/*
 * Converts dates and times between text and day numbers. Reading trims the text, splits it at the
 * separator and checks each part as a short decimal number; a date then goes through
 * EncodeDayNumber, while a time becomes a fraction of a day for the caller to add. Writing starts
 * from DecodeDayNumber, and both formatters return an empty string when it refuses the value.
 * Nothing is shared between calls, and unreadable input gives nullopt.
 */
#include "engine/DateTimeText.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/AsciiText.h"

namespace {

constexpr long long kMsPerDay = 86'400'000;
// Shifts between the day-number origin and the 1970 epoch of std::chrono: 1 January 1980 is day
// 3652 since 1970, and 3652 + 25569 = 29221.
constexpr int kDaysFrom1899To1970 = 25569;

// At most four parts (a fourth means too many for a date or a time), kept in place.
struct Parts {
  // Views into the text given to Split, valid only as long as that text.
  std::array<std::string_view, 4> part;
  size_t count = 0;
  size_t size() const { return count; }
  std::string_view operator[](size_t i) const { return part[i]; }
};

// Empty parts are kept, so "1//2" gives three parts and SmallNumber rejects the middle one.
// Splitting stops at the fourth part and drops the rest, which is enough for the callers to see
// that there are too many.
Parts Split(std::string_view text, std::string_view separator) {
  Parts parts;
  while (true) {
    size_t at = text.find(separator);
    parts.part[parts.count++] = text.substr(0, at);
    if (at == std::string_view::npos || parts.count == parts.part.size()) return parts;
    text.remove_prefix(at + separator.size());
  }
}

// 1 to max_digits decimal digits and nothing else.
std::optional<int> SmallNumber(std::string_view text, size_t max_digits) {
  // The length limit, at most 4 here, also keeps the sum below from overflowing.
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

enum class DateOrder { DayMonthYear, MonthDayYear, YearMonthDay };

DateOrder OrderOf(std::string_view date_format) {
  for (char c : date_format) {
    char l = char(c | 0x20);
    if (l == 'd') return DateOrder::DayMonthYear;
    if (l == 'y') return DateOrder::YearMonthDay;
    if (l == 'm') return DateOrder::MonthDayYear;
  }
  return DateOrder::MonthDayYear;
}

// Takes a trailing AM or PM marker (any case) off `text`; 0 when there is none.
char TakeDayHalfMarker(std::string_view& text) {
  if (text.size() < 2) return 0;
  std::string marker = ToUpperAscii(text.substr(text.size() - 2));
  if (marker != "AM" && marker != "PM") return 0;
  // Blanks before the marker go too, so "3:05 pm" leaves "3:05".
  text = TrimBlanks(text.substr(0, text.size() - 2));
  return marker[0];
}

}  // namespace

std::optional<double> EncodeDayNumber(int year, int month, int day) {
  if (year < 1 || year > 9999) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month(unsigned(month)),
                                  std::chrono::day(unsigned(day))};
  // The ok() test knows the calendar: it refuses 31 April, and 29 February outside leap years.
  if (month < 1 || day < 1 || !ymd.ok()) return std::nullopt;
  return double(std::chrono::sys_days{ymd}.time_since_epoch().count() + kDaysFrom1899To1970);
}

std::optional<CivilDateTime> DecodeDayNumber(double day_number) {
  // Years 1 to 9999 lie well inside this range; NaN fails the test as well.
  if (!(std::fabs(day_number) < 3'000'000.0)) return std::nullopt;
  // The whole value is rounded to milliseconds before it is split, so a time stored a hair below
  // 08:00 reads 08:00:00 and not 07:59:59.999, and one just short of midnight carries into the
  // next day.
  long long total_ms = std::llround(day_number * double(kMsPerDay));
  long long days = total_ms / kMsPerDay;  // the date part is truncated, the time is the fraction's size
  // For -1.25 the total is -108,000,000 ms: the day is -1 (29 December 1899) and the time
  // 21,600,000 ms, or 06:00. CombineDateAndTime builds negative values the same way.
  long long ms = std::llabs(total_ms) % kMsPerDay;
  std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days - kDaysFrom1899To1970}}};
  CivilDateTime t;
  t.year = int(ymd.year());
  if (t.year < 1 || t.year > 9999) return std::nullopt;
  t.month = int(unsigned(ymd.month()));
  t.day = int(unsigned(ymd.day()));
  t.hour = int(ms / 3'600'000);
  t.minute = int(ms / 60'000 % 60);
  t.second = int(ms / 1000 % 60);
  t.millisecond = int(ms % 1000);
  return t;
}

std::optional<double> ParseDateText(std::string_view text, std::string_view date_format,
                                    std::string_view separator) {
  if (separator.empty()) return std::nullopt;
  auto parts = Split(TrimBlanks(text), separator);
  if (parts.size() != 3) return std::nullopt;
  // Positions of day, month and year among the parts, preset for day-month-year; the other orders
  // overwrite them.
  size_t d = 0, m = 1, y = 2;
  switch (OrderOf(date_format)) {
    case DateOrder::DayMonthYear:
      break;
    case DateOrder::MonthDayYear:
      d = 1, m = 0;
      break;
    case DateOrder::YearMonthDay:
      y = 0, m = 1, d = 2;
      break;
  }
  auto day = SmallNumber(parts[d], 2), month = SmallNumber(parts[m], 2), year = SmallNumber(parts[y], 4);
  if (!day || !month || !year) return std::nullopt;
  // The number of digits written decides, not the value: "49" gives 2049, "50" gives 1950, but
  // "0049" stays the year 49.
  if (parts[y].size() <= 2) *year += *year < 50 ? 2000 : 1900;
  return EncodeDayNumber(*year, *month, *day);
}

std::optional<double> ParseTimeText(std::string_view text, std::string_view separator) {
  if (separator.empty()) return std::nullopt;
  text = TrimBlanks(text);
  // Must come before the split, or the last part would carry the marker and fail as a number.
  char half = TakeDayHalfMarker(text);
  auto parts = Split(text, separator);
  if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
  auto hour = SmallNumber(parts[0], 2), minute = SmallNumber(parts[1], 2);
  auto second = parts.size() == 3 ? SmallNumber(parts[2], 2) : std::optional<int>(0);
  if (!hour || !minute || !second || *minute > 59 || *second > 59) return std::nullopt;
  if (half) {
    // With a marker the hour must be 1 to 12. The remainder turns 12 into 0 before the afternoon's
    // 12 is added: 12 AM is 0, 12 PM is 12 and 3 PM is 15.
    if (*hour < 1 || *hour > 12) return std::nullopt;
    *hour = *hour % 12 + (half == 'P' ? 12 : 0);
  } else if (*hour > 23) {
    return std::nullopt;
  }
  // 18:00 gives 64800 / 86400 = 0.75.
  return (*hour * 3600 + *minute * 60 + *second) / 86400.0;
}

// The order is fixed, so ParseDateText reads the result back only with a format whose first such
// letter is d.
std::string FormatDateText(double day_number, std::string_view separator) {
  auto t = DecodeDayNumber(day_number);
  if (!t) return {};
  char buf[32];
  std::string sep(separator);
  std::snprintf(buf, sizeof buf, "%02d", t->day);
  std::string out = buf + sep;
  std::snprintf(buf, sizeof buf, "%02d", t->month);
  out += buf + sep;
  std::snprintf(buf, sizeof buf, "%04d", t->year);
  return out + buf;
}

// Milliseconds are dropped, not rounded: 10:00:59.900 is written as 10:00:59.
std::string FormatTimeText(double day_number, std::string_view separator) {
  auto t = DecodeDayNumber(day_number);
  if (!t) return {};
  char buf[8];
  std::string sep(separator), out;
  for (int part : {t->hour, t->minute, t->second}) {
    std::snprintf(buf, sizeof buf, "%02d", part);
    if (!out.empty()) out += sep;
    out += buf;
  }
  return out;
}
