#include "platform/ProcessInfo.h"

#include <unistd.h>

#include <filesystem>

std::string OwnExecutablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string OwnExecutableFolder() {
  std::string path = OwnExecutablePath();
  return path.substr(0, path.rfind('/') + 1);
}

std::string OwnExecutableName() {
  std::string path = OwnExecutablePath();
  return path.substr(path.rfind('/') + 1);
}

TProcessId OwnProcessId() { return ::getpid(); }
