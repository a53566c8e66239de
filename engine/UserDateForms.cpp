#include "engine/UserDateForms.h"

#include "engine/DateTimeText.h"
#include "engine/StatusLogLine.h"
#include "platform/UserLocale.h"

TUserDateTimeSeparators UserDateTimeSeparators() {
  const TLogSeparators& user = UserLogSeparators();
  TUserDateTimeSeparators separators;
  if (!user.Date.empty()) separators.Date = user.Date.front();
  if (!user.Time.empty()) separators.Time = user.Time.front();
  return separators;
}

std::string FormatUserShortDate(double day_number) {
  auto parts = DecodeDayNumber(day_number);
  if (!parts) return {};
  return UserShortDate(parts->year, parts->month, parts->day).value_or(FormatDateText(day_number, "/"));
}
