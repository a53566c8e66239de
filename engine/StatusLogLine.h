#pragma once
#include <ctime>
#include <string>
#include <string_view>

// The date and time separators of the user's locale, which the status lines
// of the log use in place of "/" and ":".
struct TLogSeparators {
  std::string Date = "/";
  std::string Time = ":";
};

// From the user's locale settings (LC_ALL, LC_TIME, LANG); "/" and ":" when
// the locale is unknown or its formats show no separator.
const TLogSeparators& UserLogSeparators();

// "dd/mm/yyyy hh:nn:ss", with the separators in place of "/" and ":".
std::string LogDateTime(const std::tm& local, const TLogSeparators& separators);

// "dd/mm/yyyy hh:nn:ss : [MsgID] Text (Status:n) (Error:n)".
std::string StatusLogLine(const std::tm& local, const TLogSeparators& separators, int MsgID,
                          std::string_view Text, int StatusCode, int ErrCode);

// A line of the restart helper: "dd/mm/yyyy hh:nn:ss : [000] Text".
std::string HelperLogLine(const std::tm& local, const TLogSeparators& separators, std::string_view Text);
