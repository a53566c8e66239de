// The forms of prefix folders and of the paths they are put into, by the
// rules of Windows paths.
#include "engine/PrefixScan.h"
#include "platform/PathRoutines.h"

// Only a folder on a drive, below its root, can lose its final delimiter: a
// drive root ("C:\") and a network folder ("\\server\share") end in "\.".
std::string NormalizePrefixFolder(const std::string& folder) {
  std::string s = AddBackslash(folder);
  if (s.size() > 3 && s[1] == ':') {
    s.pop_back();
    return s;
  }
  return s + '.';
}

// Either delimiter names a folder here, so a value stays as written: a
// command line's "/" switches must not turn into '\'.
std::string UsePlatformSeparators(std::string value) { return value; }
