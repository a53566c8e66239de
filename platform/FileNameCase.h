#pragma once
#include <string>
#include <string_view>

// File names that are to match without regard to case, folded as the host's
// file systems fold them: on Windows every letter, by the system's own
// upper-case table; on Linux, whose file systems tell case apart, the ASCII
// letters only (see AsciiText.h).
std::string FoldFileNameCase(std::string_view name);
// True when `text` holds `name` somewhere, both folded so.
inline bool ContainsFileNameIgnoringCase(std::string_view text, std::string_view name) {
  return FoldFileNameCase(text).find(FoldFileNameCase(name)) != std::string::npos;
}
