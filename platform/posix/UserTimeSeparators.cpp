// The separators of the user's locale, from its time formats.
#include <langinfo.h>
#include <locale.h>

#include "engine/StatusLogLine.h"

TLogSeparators ReadUserSeparators() {
  TLogSeparators separators;
  locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) return separators;
  separators.Date = SeparatorOfFormat(nl_langinfo_l(D_FMT, user), separators.Date);
  separators.Time = SeparatorOfFormat(nl_langinfo_l(T_FMT, user), separators.Time);
  freelocale(user);
  return separators;
}
