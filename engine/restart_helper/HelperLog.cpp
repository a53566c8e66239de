#include "engine/restart_helper/HelperLog.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <system_error>

#include "engine/Log.h"
#include "engine/StatusLogLine.h"
#include "platform/FileIO.h"
#include "platform/IniFile.h"
#include "platform/PathRoutines.h"
#include "platform/PathText.h"
#include "platform/StaleTempFiles.h"

namespace {

std::tm LocalTime(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

}  // namespace

void THelperLog::Line(std::string_view text) const {
  if (logging_) Always(text);
}

void THelperLog::Always(std::string_view text) const {
  try {
    AppendLogLine(HelperLogLine(LocalTime(std::time(nullptr)), UserLogSeparators(), text));
  } catch (const std::system_error&) {
  }
}

TRestartSettings TakeLogFileNameFromRestartIni() {
  TRestartSettings settings;
  std::string name = "WUPDATE.LOG";
  const std::string documents = GetShellFolder(CSIDL_PERSONAL);
  // Without a Documents folder there is no such file, and "WUPDATE.INI" in
  // the current folder is the application's, not ours to delete.
  if (!documents.empty()) {
    const std::string ini = WithTrailingDelimiter(documents) + "WUPDATE.INI";
    if (auto file = IniFile::Load(PathFromUtf8(ini))) {
      std::string value = file->ReadString("CONFIG", "LOGFILENAME");
      if (!value.empty()) name = value;
      const std::string seconds = file->ReadString("CONFIG", "HEALTHCHECK");
      if (!seconds.empty() && seconds.find_first_not_of("0123456789") == std::string::npos &&
          seconds.size() < 7)
        settings.health_check = std::chrono::seconds(std::stoi(seconds));
    }
    RemoveFile(ini);
    // A run killed between naming its new file and the rename left it beside;
    // the next run may find the file as it wants it and write nothing.
    RemoveStaleTempFiles(documents, [](std::string_view name) { return IsPartNameOf(name, "WUPDATE.INI"); });
  }
  SetProcessLogFileName(name);
  return settings;
}

std::string LogTimeWithMilliseconds(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto since_epoch = time.time_since_epoch();
  const auto seconds = floor<std::chrono::seconds>(since_epoch);
  const int ms = int(duration_cast<milliseconds>(since_epoch - seconds).count());
  const TLogSeparators& separators = UserLogSeparators();
  char millis[8];
  std::snprintf(millis, sizeof millis, "%03d", ms);
  return LogDateTime(LocalTime(std::time_t(seconds.count())), separators) + separators.Time + millis;
}
