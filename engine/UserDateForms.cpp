/*
 * Cuts the user's log separators down to their first characters; an empty one leaves the
 * TUserDateTimeSeparators default.
 */
#include "engine/UserDateForms.h"

#include "engine/StatusLogLine.h"

TUserDateTimeSeparators UserDateTimeSeparators() {
  const TLogSeparators& user = UserLogSeparators();
  TUserDateTimeSeparators separators;
  if (!user.Date.empty()) separators.Date = user.Date.front();
  if (!user.Time.empty()) separators.Time = user.Time.front();
  return separators;
}
