// The short date of the user's locale, as the C library keeps it.
#include <locale.h>
#include <time.h>

#include <ctime>

#include "platform/UserLocale.h"

std::optional<std::string> UserShortDate(int year, int month, int day) {
  std::tm date{};
  date.tm_year = year - 1900;
  date.tm_mon = month - 1;
  date.tm_mday = day;
  date.tm_isdst = -1;
  locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) user = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) return std::nullopt;
  char buffer[128];
  size_t n = strftime_l(buffer, sizeof buffer, "%x", &date, user);
  freelocale(user);
  return std::string(buffer, n);
}
