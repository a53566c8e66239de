// The separators of the user's locale, from its time formats.
#include <langinfo.h>
#include <locale.h>

#include "platform/UserLocale.h"

TLocaleSeparators UserLocaleSeparators() {
  TLocaleSeparators separators;
  locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) return separators;
  separators.date = SeparatorOfFormat(nl_langinfo_l(D_FMT, user), "");
  separators.time = SeparatorOfFormat(nl_langinfo_l(T_FMT, user), "");
  freelocale(user);
  return separators;
}
