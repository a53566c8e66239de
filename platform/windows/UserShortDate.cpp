// The short date of the user's locale, as the system keeps it.
#include <windows.h>

#include "engine/DateTimeText.h"
#include "engine/UserDateForms.h"
#include "platform/windows/WideText.h"

std::string FormatUserShortDate(double day_number) {
  auto parts = DecodeDayNumber(day_number);
  if (!parts) return {};
  SYSTEMTIME day{};
  day.wYear = WORD(parts->year);
  day.wMonth = WORD(parts->month);
  day.wDay = WORD(parts->day);
  wchar_t text[128];
  const int n = GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &day, nullptr, text, 128, nullptr);
  if (n <= 1) return FormatDateText(day_number, "/");
  return Utf8Text(std::wstring_view(text, size_t(n - 1)));
}
