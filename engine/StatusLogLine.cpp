#include "engine/StatusLogLine.h"

#include <cstdio>

#include "platform/UserLocale.h"

namespace {

std::string Digits(int n, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", width, n);
  return buffer;
}
std::string TwoDigits(int n) { return Digits(n, 2); }

TLogSeparators ReadUserSeparators() {
  TLogSeparators separators;
  const TLocaleSeparators user = UserLocaleSeparators();
  if (!user.date.empty()) separators.Date = user.date;
  if (!user.time.empty()) separators.Time = user.time;
  return separators;
}

}  // namespace

const TLogSeparators& UserLogSeparators() {
  static const TLogSeparators separators = ReadUserSeparators();
  return separators;
}

std::string LogDateTime(const std::tm& local, const TLogSeparators& separators) {
  return TwoDigits(local.tm_mday) + separators.Date + TwoDigits(local.tm_mon + 1) + separators.Date +
         Digits(local.tm_year + 1900, 4) + " " + TwoDigits(local.tm_hour) + separators.Time +
         TwoDigits(local.tm_min) + separators.Time + TwoDigits(local.tm_sec);
}

std::string StatusLogLine(const std::tm& local, const TLogSeparators& separators, int MsgID,
                          std::string_view Text, int StatusCode, int ErrCode) {
  std::string line = LogDateTime(local, separators);
  line += " : [" + std::to_string(MsgID) + "] ";
  line += Text;
  line += " (Status:" + std::to_string(StatusCode) + ") (Error:" + std::to_string(ErrCode) + ")";
  return line;
}

std::string HelperLogLine(const std::tm& local, const TLogSeparators& separators, std::string_view Text) {
  std::string line = LogDateTime(local, separators) + " : [000] ";
  line += Text;
  return line;
}
