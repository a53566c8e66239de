#include "platform/UserLocale.h"

namespace {

// A separator is a short run of characters between two fields.
constexpr size_t kLongestSeparator = 4;

}  // namespace

std::string SeparatorOfFormat(std::string_view format, std::string_view fallback) {
  size_t first = format.find('%');
  // Skip the conversion and its flags or modifiers ("%-d", "%Ey").
  size_t start = first;
  if (start != std::string_view::npos) {
    ++start;
    while (start < format.size() && std::string_view("-_0^#EO").find(format[start]) != std::string_view::npos)
      ++start;
    if (start < format.size()) ++start;
  }
  if (start == std::string_view::npos || start >= format.size()) return std::string(fallback);
  size_t next = format.find('%', start);
  if (next == std::string_view::npos) return std::string(fallback);
  std::string_view between = format.substr(start, next - start);
  if (between.empty() || between.size() > kLongestSeparator) return std::string(fallback);
  return std::string(between);
}
