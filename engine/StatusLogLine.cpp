#include "engine/StatusLogLine.h"

#include <cstdio>

namespace {

// A separator is a short run of characters between two fields.
constexpr size_t kLongestSeparator = 4;

std::string Digits(int n, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", width, n);
  return buffer;
}
std::string TwoDigits(int n) { return Digits(n, 2); }

}  // namespace

const TLogSeparators& UserLogSeparators() {
  static const TLogSeparators separators = ReadUserSeparators();
  return separators;
}

std::string SeparatorOfFormat(std::string_view format, std::string_view fallback) {
  size_t first = format.find('%');
  // Skip the conversion and its flags or modifiers ("%-d", "%Ey").
  size_t start = first;
  if (start != std::string_view::npos) {
    ++start;
    while (start < format.size() && std::string_view("-_0^#EO").find(format[start]) != std::string_view::npos)
      ++start;
    if (start < format.size()) ++start;
  }
  if (start == std::string_view::npos || start >= format.size()) return std::string(fallback);
  size_t next = format.find('%', start);
  if (next == std::string_view::npos) return std::string(fallback);
  std::string_view between = format.substr(start, next - start);
  if (between.empty() || between.size() > kLongestSeparator) return std::string(fallback);
  return std::string(between);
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
