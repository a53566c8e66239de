#include "engine/PrefixScan.h"

#include <algorithm>
#include <vector>

#include "platform/AsciiText.h"
#include "platform/PathRoutines.h"

namespace {

// Text still to be scanned: the original text, or a folder inserted into it.
struct Segment {
  std::string text;
  size_t next = 0;
  int depth = 0;  // how many insertions deep this text lies
};

}  // namespace

std::string ScanLocationPrefixes(const std::string& text, const TPrefixFolder& folder_for) {
  if (text.find('{') == std::string::npos) return text;  // most values name no prefix
  // What lies before the scan position is final, so the scanned part is built up
  // in `out`, and an inserted folder is scanned next, before the rest of the text.
  std::string out;
  out.reserve(text.size());
  std::vector<Segment> pending{{text, 0, 0}};
  size_t open = std::string::npos;  // position of the open "{" in out
  int open_depth = 0;
  size_t inserted = 0;
  // Once a folder did not fit, no further name is looked up: a long text full
  // of prefixes then costs no more lookups than the limit lets through.
  bool full = false;
  while (!pending.empty()) {
    Segment& segment = pending.back();
    if (segment.next == segment.text.size()) {
      pending.pop_back();
      continue;
    }
    char c = segment.text[segment.next++];
    int depth = segment.depth;
    if (c == '{' && open == std::string::npos) {
      open = out.size();
      open_depth = depth;
      out += c;
    } else if (c == '}' && open != std::string::npos) {
      std::string folder =
          full ? std::string() : folder_for(ToUpperAscii(std::string_view(out).substr(open + 1)));
      int folder_depth = std::max(open_depth, depth) + 1;
      full = full || inserted + folder.size() > kMaxInsertedPrefixText;
      if (!folder.empty() && folder_depth <= kMaxPrefixNesting && !full) {
        inserted += folder.size();
        out.resize(open);
        pending.push_back({std::move(folder), 0, folder_depth});
      } else {
        out += c;
      }
      open = std::string::npos;
    } else {
      out += c;
    }
  }
  return out;
}

std::string NormalizePrefixFolder(const std::string& folder) {
  std::string s = AddBackslash(folder);
#ifdef _WIN32
  const bool below_a_root = s.size() > 3 && s[1] == ':';  // a drive path longer than "C:\\"
#else
  const bool below_a_root = s.size() > 1 && s.front() == '/';
#endif
  if (below_a_root) {
    s.pop_back();
    return s;
  }
  return s + '.';
}

std::string UsePlatformSeparators(std::string value) {
#ifndef _WIN32  // Windows takes either as it is, and a folder on an FTP server keeps its '/'
  if (value.find("://") == std::string::npos) std::replace(value.begin(), value.end(), '\\', '/');
#endif
  return value;
}
