// What a text box is given of a plain text: all of it within the bounds, cut
// with a notice beyond them, and long lines broken.
#include "engine/ShownText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kCut = std::string(kTextCutNotice);

TEST(ShownPlainText, ATextWithinTheBoundsIsShownAsItIs) {
  const std::vector<std::string> texts = {
      "",
      "one line",
      "CR LF\r\nCR\rLF\nand\r\n\r\n",
      Repeat("x\r\n", kMaxShownParagraphs),
      // Characters, not bytes, count: two bytes each.
      Repeat(Repeat("\xC3\xA9", kMaxParagraphCharacters) + "\n",
             kMaxShownCharacters / kMaxParagraphCharacters),
  };
  for (const std::string& text : texts) EXPECT_TRUE(ShownPlainText(text) == text) << text.substr(0, 40);
}

TEST(ShownPlainText, BeyondItsLinesOrCharactersTheTextIsCutWithANotice) {
  const std::string lines = Repeat("x\r\n", kMaxShownParagraphs);
  EXPECT_TRUE(ShownPlainText(lines + "y\r\nz") == lines + "y\r\n" + kCut);
  EXPECT_TRUE(ShownPlainText(lines + "\r\n\r\n") == lines + kCut);

  const std::string most = Repeat(Repeat("\xC3\xA9", kMaxParagraphCharacters - 1) + "\n",
                                  kMaxShownCharacters / (kMaxParagraphCharacters - 1));
  const size_t left = kMaxShownCharacters % (kMaxParagraphCharacters - 1);
  EXPECT_TRUE(ShownPlainText(most + Repeat("a", left) + "bc") == most + Repeat("a", left) + "\r\n" + kCut);

  // Sixteen times the text is cut at the same place.
  EXPECT_TRUE(ShownPlainText(Repeat(lines, 16)) == lines + "x\r\n" + kCut);
}

TEST(ShownPlainText, ALongLineGoesOnInANewOne) {
  const std::string line(kMaxParagraphCharacters, 'x');
  EXPECT_TRUE(ShownPlainText(line + "yz\nw") == line + "\r\nyz\nw");
  EXPECT_TRUE(ShownPlainText(line + "\n") == line + "\n");
}

}  // namespace
