// The forms of prefix folders and of the paths they are put into, by the
// rules of this system's paths.
#include <algorithm>

#include "engine/PrefixScan.h"
#include "platform/PathRoutines.h"

std::string NormalizePrefixFolder(const std::string& folder) {
  std::string s = AddBackslash(folder);
  if (s.size() > 1 && s.front() == '/') {
    s.pop_back();
    return s;
  }
  return s + '.';
}

std::string UsePlatformSeparators(std::string value) {
  if (value.find("://") == std::string::npos) std::replace(value.begin(), value.end(), '\\', '/');
  return value;
}
