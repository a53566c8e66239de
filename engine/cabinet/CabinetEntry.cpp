/*
 * Turns what a cabinet stores about an entry, its name and its DOS date and time, into values
 * usable for writing the file. Both conversions answer nullopt for input they refuse, and neither
 * touches the disk.
 */
#include "engine/cabinet/CabinetEntry.h"

#include "platform/TextDecoding.h"

namespace {

std::string DecodeName(std::string_view stored, bool utf8_flag) {
  if (utf8_flag || IsValidUtf8(stored)) return std::string(stored);
  std::string out;
  for (char c : stored) {
    if (static_cast<unsigned char>(c) < 0x80)
      out += c;
    else
      out += DecodeTextBytes(std::string_view(&c, 1));  // one byte is never UTF-8 nor a byte-order mark
  }
  return out;
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<std::string> EntryRelativePath(std::string_view stored_name, bool utf8_flag) {
  std::string name = DecodeName(stored_name, utf8_flag);
  // Done before the tests below, so that "..\x" and "\x" are caught in either spelling.
  for (char& c : name)
    if (c == '\\') c = '/';
  bool drive = name.size() >= 2 && name[1] == ':' &&
               ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if (name.empty() || name[0] == '/' || drive) return std::nullopt;
  size_t start = 0;
  // The <= gives a name ending in a separator one more, empty part: "a/" is refused on its second
  // pass. Empty and "." parts further in are let through.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    auto part = std::string_view(name).substr(start, end - start);
    if (part == ".." || (end == name.size() && (part.empty() || part == "."))) return std::nullopt;
    start = end + 1;
  }
  return name;
}

std::optional<time_t> DosLocalTime(int year, int month, int day, int hour, int minute, int second) {
  // The month is tested first because DaysInMonth uses it as an array index.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Lets mktime work out whether daylight saving time applied on that date.
  tm.tm_isdst = -1;
  time_t t = std::mktime(&tm);
  if (t == time_t(-1)) return std::nullopt;
  return t;
}
