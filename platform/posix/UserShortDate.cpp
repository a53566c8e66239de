// The short date of the user's locale, as the C library keeps it.
#include <locale.h>
#include <time.h>

#include "engine/DateTimeText.h"
#include "engine/UserDateForms.h"

std::string FormatUserShortDate(double day_number) {
  auto parts = DecodeDayNumber(day_number);
  if (!parts) return {};
  std::tm tm{};
  tm.tm_year = parts->year - 1900;
  tm.tm_mon = parts->month - 1;
  tm.tm_mday = parts->day;
  tm.tm_isdst = -1;
  locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) user = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) return FormatDateText(day_number, "/");
  char buffer[128];
  size_t n = strftime_l(buffer, sizeof buffer, "%x", &tm, user);
  freelocale(user);
  return std::string(buffer, n);
}
