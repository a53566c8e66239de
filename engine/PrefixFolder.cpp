// The forms of prefix folders and of the paths they are put into, by the
// rules of this system's paths.
#include "engine/PrefixScan.h"
#include "platform/PathRoutines.h"

#include <utility>

// A folder that cannot lose its final delimiter (a root, a network share)
// ends in "/." instead, which names the same folder.
std::string NormalizePrefixFolder(const std::string& folder) {
  std::string s = WithTrailingDelimiter(folder);
  if (MayDropFinalDelimiter(s)) {
    s.pop_back();
    return s;
  }
  return s + '.';
}

// An address keeps its slashes.
std::string UsePlatformSeparators(std::string value) {
  if (value.find("://") != std::string::npos) return value;
  return WithSystemDelimiters(std::move(value));
}
