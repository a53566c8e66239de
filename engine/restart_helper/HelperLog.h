#pragma once
#include <chrono>
#include <string>
#include <string_view>

// The helper writes to the engine's log file (the file rule of engine/Log.h),
// one "dd/mm/yyyy hh:nn:ss : [000] text" line at a time. A line that cannot be
// written is lost; the helper goes on.
class THelperLog {
 public:
  explicit THelperLog(bool logging) : logging_(logging) {}
  bool logging() const { return logging_; }
  // Appended only when logging was asked for.
  void Line(std::string_view text) const;
  // Appended whether or not logging was asked for.
  void Always(std::string_view text) const;

 private:
  bool logging_;
};

// What else the engine leaves in WUPDATE.INI for the helper.
struct TRestartSettings {
  // CONFIG/HEALTHCHECK: how long the restarted application is watched; 0: not at all.
  std::chrono::seconds health_check{30};
};

// The log file name the engine left in WUPDATE.INI in the Documents folder
// (CONFIG/LOGFILENAME, "WUPDATE.LOG" when absent or empty) becomes the log's
// name; the file is deleted once read.
TRestartSettings TakeLogFileNameFromRestartIni();

// "dd/mm/yyyy hh:nn:ss:zzz" in local time.
std::string LogTimeWithMilliseconds(std::chrono::system_clock::time_point time);
