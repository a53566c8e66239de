#include "platform/ProcessInfo.h"

#include <windows.h>

#include "platform/windows/WideText.h"

std::string OwnExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (n == 0) return {};
    // A count equal to the buffer size means the path was cut off, so the buffer doubles and the
    // call is repeated.
    if (n < path.size()) {
      path.resize(n);
      return Utf8Text(path);
    }
    path.resize(path.size() * 2);
  }
}

std::string OwnExecutableFolder() {
  std::string path = OwnExecutablePath();
  return path.substr(0, path.find_last_of("\\/") + 1);
}

std::string OwnExecutableName() {
  std::string path = OwnExecutablePath();
  return path.substr(path.find_last_of("\\/") + 1);
}

TProcessId OwnProcessId() { return GetCurrentProcessId(); }
