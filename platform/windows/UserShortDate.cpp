// The short date of the user's locale, as the system keeps it.
#include <windows.h>

#include "platform/UserLocale.h"
#include "platform/windows/WideText.h"

std::optional<std::string> UserShortDate(int year, int month, int day) {
  SYSTEMTIME date{};
  date.wYear = WORD(year);
  date.wMonth = WORD(month);
  date.wDay = WORD(day);
  wchar_t text[128];
  const int n = GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &date, nullptr, text, 128, nullptr);
  if (n <= 1) return std::nullopt;
  return Utf8Text(std::wstring_view(text, size_t(n - 1)));
}
