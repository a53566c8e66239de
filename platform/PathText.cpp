/*
 * Converts between UTF-8 text and filesystem paths by way of char8_t, which fixes the encoding as
 * UTF-8.
 */
#include "platform/PathText.h"

std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string Utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
