#include "engine/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>

#include "engine/PrefixScan.h"
#include "platform/FileIO.h"
#include "platform/PathRoutines.h"

namespace {

// Engines on two threads may set and read the name at once.
std::mutex name_mutex;
std::string& SharedName() {
  static std::string name = "WUPDATE.LOG";
  return name;
}

[[noreturn]] void ThrowWriteError(int error, const std::string& path) {
  throw std::system_error(error, std::generic_category(), "cannot write log file " + path);
}

}  // namespace

void SetProcessLogFileName(const std::string& name) {
  std::lock_guard lock(name_mutex);
  SharedName() = name;
}

std::string ProcessLogFileName() {
  std::lock_guard lock(name_mutex);
  return SharedName();
}

std::string LogFilePath() {
  std::string name = ProcessLogFileName();
  if (name.find_first_of("\\/:") == std::string::npos)
    return WithTrailingDelimiter(GetShellFolder(CSIDL_PERSONAL)) + name;
  return UsePlatformSeparators(name);
}

void AppendLogLine(const std::string& line) {
  std::string path = LogFilePath();
  size_t slash = LastPathDelimiter(path);
  if (slash != std::string::npos && slash > 0 && !ForceFolders(path.substr(0, slash))) return;
  // Created when missing, never emptied: the engine and the restart helper
  // both append to it, and a second open that truncates could lose lines.
  TFileHandle log = OpenForAppending(path);
  if (!log) return;
  const std::string bytes = line + "\r\n";
  if (!WriteAll(log.Get(), bytes.data(), bytes.size())) ThrowWriteError(errno, path);
  if (!log.Close()) ThrowWriteError(errno, path);
}
