// The separators of the user's locale, as the system keeps them.
#include <windows.h>

#include "platform/UserLocale.h"
#include "platform/windows/WideText.h"

namespace {

std::string LocaleText(LCTYPE item) {
  wchar_t text[16];
  const int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, item, text, 16);
  return n > 1 ? Utf8Text(std::wstring_view(text, size_t(n - 1))) : std::string();
}

}  // namespace

TLocaleSeparators UserLocaleSeparators() { return {LocaleText(LOCALE_SDATE), LocaleText(LOCALE_STIME)}; }
