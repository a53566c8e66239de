// The rich-text reader: what of an RTF text reaches the text box, and the
// bounds that keep a hostile text from costing more than its length, and
// those that keep what is shown small enough for a text box to lay out.
#include "engine/RtfToHtml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The converted text without the fixed wrapper.
std::string Body(std::string_view rtf) {
  // The wrapper is checked on each conversion, so the tables need to state only what stands
  // between prefix and suffix.
  const std::string html = RtfToHtml(rtf);
  EXPECT_TRUE(html.starts_with(kRtfHtmlPrefix)) << html;
  EXPECT_TRUE(html.ends_with(kRtfHtmlSuffix)) << html;
  // The expectations above do not stop the function. Without this return, a result shorter than
  // the wrapper would make the unsigned length below wrap around.
  if (html.size() < kRtfHtmlPrefix.size() + kRtfHtmlSuffix.size()) return html;
  return html.substr(kRtfHtmlPrefix.size(), html.size() - kRtfHtmlPrefix.size() - kRtfHtmlSuffix.size());
}

// The text of a converted text that is one paragraph, without its tags.
std::string Paragraph(std::string_view rtf) {
  const std::string body = Body(rtf);
  if (body.empty()) return body;
  EXPECT_TRUE(body.starts_with("<p>") && body.ends_with("</p>")) << body;
  const std::string text = body.substr(3, body.size() - 7);
  EXPECT_EQ(text.find("<p>"), std::string::npos) << body;
  return text;
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Shared by the tables of all tests here: body is the expected HTML between the fixed prefix and
// suffix.
struct Case {
  const char* name;
  std::string rtf;
  std::string body;
};

TEST(RtfToHtml, TextAndFormatting) {
  const std::vector<Case> cases = {
      {"plain text", R"({\rtf1\ansi\deff0 Hello, world})", "Hello, world"},
      {"line ends of the file are no text", "{\\rtf1 a\r\nb\nc}", "abc"},
      {"the space after a control word is its delimiter", R"({\rtf1 \b  two\b0   three})",
       "<b> two</b>  three"},
      {"on and off with 0", R"({\rtf1 \b b\b0 \i i\i0 \ul u\ul0 \ul v\ulnone w})",
       "<b>b</b><i>i</i><u>uv</u>w"},
      {"tags stay nested", R"({\rtf1 \b a\i b\b0 c\i0 d})", "<b>a<i>b</i></b><i>c</i>d"},
      {"a group gives its formatting back", R"({\rtf1 a{\b b{\i c}d}e})", "a<b>b<i>c</i>d</b>e"},
      {"plain ends every format", R"({\rtf1 \b\i\ul x\plain y})", "<b><i><u>x</u></i></b>y"},
      {"formatting left open is closed", R"({\rtf1 \b open)", "<b>open</b>"},
      {"escaped and markup characters", R"({\rtf1 \{a\}\\ <&>"})", "{a}\\ &lt;&amp;&gt;&quot;"},
      {"control symbols", R"({\rtf1 a\~b\_c\-d\|e})", "a\u00A0b\u2011cde"},
      {"named characters", R"({\rtf1 \lquote a\rquote \ldblquote b\rdblquote \emdash\endash\bullet})",
       "\u2018a\u2019\u201Cb\u201D\u2014\u2013\u2022"},
      {"unknown control words show nothing", R"({\rtf1\fs24\cf1\lang1031 x\qc y})", "xy"},
      {"text after the document is not part of it", R"({\rtf1 a}b{\rtf1 c})", "a"},
      {"a stray brace before the document", R"(}{\rtf1 a})", "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Paragraph(c.rtf), c.body) << c.name;
}

TEST(RtfToHtml, CharactersAndCodePages) {
  const std::vector<Case> cases = {
      {"hex characters are Windows-1252", R"({\rtf1 \'80 \'e9\'9f\'41})", "\u20AC \u00E9\u0178A"},
      {"the unused Windows-1252 bytes stand for themselves", R"({\rtf1 \'81})", "\u0081"},
      {"8-bit text bytes are Windows-1252", "{\\rtf1 caf\xE9 \x93q\x94}", "caf\u00E9 \u201Cq\u201D"},
      {"a broken hex character is dropped", R"({\rtf1 a\'g1b\'4})", "ag1b4"},
      {"hex control characters are dropped", R"({\rtf1 a\'0d\'00b})", "ab"},
      {"\\u skips one fallback character by default", R"({\rtf1 \u8364?x})", "\u20ACx"},
      {"\\uc sets how many", R"({\rtf1\uc2 \u8364\'80\'80x})", "\u20ACx"},
      {"\\uc0 skips none", R"({\rtf1\uc0 \u8364 x})", "\u20ACx"},
      {"a control word counts as one fallback character", R"({\rtf1\uc2 \u8364\b\'80x})", "\u20ACx"},
      {"a group ends the fallback", R"({\rtf1\uc3 \u8364{a}b})", "\u20ACab"},
      {"\\uc belongs to its group", R"({\rtf1 {\uc2 \u8364 ab}\u8364 ab})", "\u20AC\u20ACb"},
      {"negative units are those above 32767", R"({\rtf1 \u-3913?})", "\uF0B7"},
      {"a surrogate pair is one character", R"({\rtf1 \u-10179?\u-8704?})", "\U0001F600"},
      {"a lone surrogate is U+FFFD", R"({\rtf1 \u-10179?x\u-8704?y})", "\uFFFDx\uFFFDy"},
      {"\\u0 shows nothing", R"({\rtf1 a\u0?b})", "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(Paragraph(c.rtf), c.body) << c.name;
}

TEST(RtfToHtml, DestinationsAreLeftOut) {
  const std::vector<Case> cases = {
      {"tables, style sheet and information",
       R"({\rtf1{\fonttbl{\f0\fswiss Arial;}}{\colortbl;\red255\green0\blue0;})"
       R"({\stylesheet{\s0 Normal;}}{\info{\title Title}{\author A}}ok})",
       "ok"},
      {"\\* groups, known or not",
       R"({\rtf1{\*\generator Writer;}{\*\unknown x{y}}a{\*\fldinst HYPERLINK}b})", "ab"},
      {"a picture with hex data", R"({\rtf1 a{\pict\pngblip 89504e47}b})", "ab"},
      {"\\bin data may hold braces and backslashes", R"({\rtf1 a{\pict\bin6 }}\{{\}b})", "ab"},
      {"\\bin outside a destination is still skipped", R"({\rtf1 a\bin3 xyzb})", "ab"},
      {"\\bin without a length skips nothing", R"({\rtf1 a\bin b\bin0 c\bin-5 d})", "abcd"},
      {"\\bin beyond the end", R"({\rtf1 a\bin99999999999999999999 xyz})", "a"},
      {"a break inside a destination", R"({\rtf1 a{\info\par}b})", "ab"},
      {"a group inside a destination is skipped too", R"({\rtf1 {\*\x {\b shown?}}{\b b}})", "<b>b</b>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Paragraph(c.rtf), c.body) << c.name;
}

TEST(RtfToHtml, BoundsOfNestingWordsAndNumbers) {
  // The document's own group counts: 99 more still show, the 100th more is dropped.
  const size_t deepest = kMaxRtfGroupDepth - 1;
  EXPECT_EQ(Paragraph("{\\rtf1 a" + Repeat("{", deepest) + "x" + Repeat("}", deepest) + "b}"), "axb");
  EXPECT_EQ(Paragraph("{\\rtf1 a" + Repeat("{", deepest + 1) + "x{y}" + Repeat("}", deepest + 1) + "b}"),
            "ab");
  // Dropped groups are still counted, so the text after them is the document's.
  EXPECT_EQ(Paragraph("{\\rtf1 a" + Repeat("{", 100000) + "x" + Repeat("}", 100000) + "b}"), "ab");

  // A word longer than the limit is no word, whatever it starts with.
  EXPECT_EQ(Paragraph("{\\rtf1 a\\par" + std::string(kMaxRtfWordLength, 'x') + " b}"), "ab");
  // Digits beyond the limit are read but do not count.
  EXPECT_EQ(Paragraph("{\\rtf1 \\b" + std::string(kMaxRtfNumberDigits, '0') + "1 x}"), "x");
  EXPECT_EQ(Paragraph("{\\rtf1 \\u" + std::string(kMaxRtfNumberDigits - 2, '0') + "65" + "999 ?x}"), "Ax");
  EXPECT_EQ(Paragraph("{\\rtf1\\uc99999999999999 \\u65 abc}"), "A");

  // Cut-off input: what is left of a control sequence that cannot be read is text.
  const std::vector<Case> cut = {
      {"backslash", "{\\rtf1 a\\", "a"},        {"hex mark", "{\\rtf1 a\\'", "a"},
      {"one hex digit", "{\\rtf1 a\\'4", "a4"}, {"word", "{\\rtf1 a\\u", "a"},
      {"sign", "{\\rtf1 a\\u-", "a-"},
  };
  for (const Case& c : cut) EXPECT_EQ(Paragraph(c.rtf), c.body) << c.name;
}

TEST(RtfToHtml, EachParagraphIsABlockOfItsOwn) {
  const std::vector<Case> cases = {
      {"paragraphs, lines and tabs", R"({\rtf1 a\par b\line c\tab d\pard\par})",
       "<p>a</p><p>b</p><p>c\td</p>"},
      {"a backslash before a line end is a paragraph", "{\\rtf1 a\\\nb\\\r\nc}", "<p>a</p><p>b</p><p>c</p>"},
      {"an empty paragraph holds a no-break space", R"({\rtf1 \par a\par\par b})",
       "<p>&nbsp;</p><p>a</p><p>&nbsp;</p><p>b</p>"},
      {"formatting ends with its paragraph and goes on in the next", R"({\rtf1 \b a\i\par b})",
       "<p><b>a</b></p><p><b><i>b</i></b></p>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Body(c.rtf), c.body) << c.name;
}

const std::string kCutParagraph = "<p><i>" + std::string(kTextCutNotice) + "</i></p>";

TEST(RtfToHtml, WhatIsShownIsCutAfterItsBoundOfParagraphsOrCharacters) {
  // Up to the bound, nothing is cut.
  const std::string most_paragraphs = Repeat("x\\par ", kMaxShownParagraphs);
  EXPECT_TRUE(Body("{\\rtf1 " + most_paragraphs + "}") == Repeat("<p>x</p>", kMaxShownParagraphs));
  const std::string most_characters = Repeat(std::string(kMaxParagraphCharacters - 1, 'x') + "\\par ",
                                             kMaxShownCharacters / (kMaxParagraphCharacters - 1));
  EXPECT_EQ(Body("{\\rtf1 " + most_characters + "}").find(kTextCutNotice), std::string::npos);

  // One more paragraph end, or one more character, and the rest gives way to the notice.
  EXPECT_TRUE(Body("{\\rtf1 " + most_paragraphs + "y\\par z}") ==
              Repeat("<p>x</p>", kMaxShownParagraphs) + "<p>y</p>" + kCutParagraph);
  const std::string one_line = Body("{\\rtf1 " + std::string(kMaxShownCharacters + 1, 'x') + "}");
  EXPECT_TRUE(one_line == Repeat("<p>" + std::string(kMaxParagraphCharacters, 'x') + "</p>",
                                 kMaxShownCharacters / kMaxParagraphCharacters) +
                              kCutParagraph);

  // A text sixteen times the size is cut at the same place: reading stops there.
  const std::string pars = Repeat("\\par ", 1 << 20);
  const std::string small = RtfToHtml("{\\rtf1 " + pars + "}");
  EXPECT_TRUE(RtfToHtml("{\\rtf1 " + Repeat(pars, 16) + "}") == small);
  EXPECT_EQ(small.size(), kRtfHtmlPrefix.size() + kRtfHtmlSuffix.size() +
                              kMaxShownParagraphs * std::string_view("<p>&nbsp;</p>").size() +
                              kCutParagraph.size());
}

TEST(RtfToHtml, ALongParagraphGoesOnInANewOneAndKeepsItsFormatAfterManyChanges) {
  const std::string longer(kMaxParagraphCharacters + 5, 'x');
  EXPECT_TRUE(Body("{\\rtf1 " + longer + "}") ==
              "<p>" + std::string(kMaxParagraphCharacters, 'x') + "</p><p>xxxxx</p>");

  // Each "{\b x}y" is two changes; past the bound the paragraph stays as it is
  // then, and the next one may change again.
  const size_t pairs = kMaxRtfFormatChanges / 2;
  const std::string body = Body("{\\rtf1 " + Repeat("{\\b x}y", pairs + 10) + "{\\b z}\\par {\\b w}}");
  EXPECT_TRUE(body == "<p>" + Repeat("<b>x</b>y", pairs) + Repeat("xy", 10) + "z</p><p><b>w</b></p>");
}

}  // namespace
