// The separators of the user's locale, as the system keeps them.
#include <windows.h>

#include "engine/StatusLogLine.h"
#include "platform/windows/WideText.h"

namespace {

std::string LocaleText(LCTYPE item, const std::string& fallback) {
  wchar_t text[16];
  const int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, item, text, 16);
  return n > 1 ? Utf8Text(std::wstring_view(text, size_t(n - 1))) : fallback;
}

}  // namespace

TLogSeparators ReadUserSeparators() {
  TLogSeparators separators;
  separators.Date = LocaleText(LOCALE_SDATE, separators.Date);
  separators.Time = LocaleText(LOCALE_STIME, separators.Time);
  return separators;
}
