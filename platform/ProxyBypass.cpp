#include "platform/AsciiText.h"
#include "platform/SystemProxy.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// `pattern` with '*' for any text, against all of `text`, in any letter case.
bool Matches(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && Lower(pattern[p]) == Lower(text[t])) {
      ++p, ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool BypassesProxy(std::string_view host, std::string_view exceptions) {
  size_t i = 0;
  while (i < exceptions.size()) {
    size_t end = exceptions.find_first_of("; \t", i);
    if (end == std::string_view::npos) end = exceptions.size();
    const std::string_view entry = exceptions.substr(i, end - i);
    i = end + 1;
    if (entry.empty()) continue;
    if (EqualsIgnoreAsciiCase(entry, "<local>") ? host.find('.') == std::string_view::npos
                                                : Matches(entry, host))
      return true;
  }
  return false;
}
