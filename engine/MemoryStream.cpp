/*
 * Splits decoded text into lines in one pass, cutting at the nearest CR or LF.
 */
#include "engine/MemoryStream.h"

#include "platform/TextDecoding.h"

std::vector<std::string> TextToLines(std::string_view bytes) {
  const std::string text = DecodeTextBytes(bytes);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // Skipping the pair as one break makes "a\r\n\r\nb" three lines, the middle one empty.
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}
