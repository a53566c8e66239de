#include "engine/ShownText.h"

#include <cstdint>

namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

std::string Cut(std::string shown) {
  if (!shown.empty() && !IsLineEnd(shown.back())) shown += kLineEnd;
  shown += kTextCutNotice;
  return shown;
}

}  // namespace

std::string ShownPlainText(std::string_view text) {
  std::string shown;
  size_t line_ends = 0, characters = 0, line_characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (IsLineEnd(c)) {
      if (line_ends++ == kMaxShownParagraphs) return Cut(std::move(shown));
      line_characters = 0;
      shown += c;
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') shown += text[++i];
      continue;
    }
    if ((uint8_t(c) & 0xC0) != 0x80) {  // the first byte of a character
      if (characters++ == kMaxShownCharacters) return Cut(std::move(shown));
      if (line_characters++ == kMaxParagraphCharacters) {
        if (line_ends++ == kMaxShownParagraphs) return Cut(std::move(shown));
        shown += kLineEnd;
        line_characters = 1;
      }
    }
    shown += c;
  }
  return shown;
}
