#pragma once
#include <cstddef>
#include <string_view>

// Reading rich text (RTF) for a read-only rich-text box: the text with its
// paragraphs and tabs, bold, italic and underline, handed to a writer that
// makes what the box shows. Fonts, colours, style sheets, document
// information, pictures and every other destination are left out. Text bytes
// and \'hh are Windows-1252; \uN is a UTF-16 unit followed by \ucN fallback
// characters that are skipped.
//
// The text comes from a server, so reading it is bounded: groups nested deeper
// than kMaxRtfGroupDepth are dropped with what they hold, control words longer
// than kMaxRtfWordLength letters and numbers longer than kMaxRtfNumberDigits
// digits are read to their end but count as unknown (words) or are cut
// (numbers), and \bin skips at most the data that is there. The work grows
// linearly with the input.
//
// What is shown is bounded as well, since a text box lays out all it holds:
// after kMaxShownRtfParagraphs paragraphs or kMaxShownRtfCharacters
// characters the reading stops, and a last paragraph in italics,
// kRtfCutNotice, tells the user that the text goes on. A box also lays out
// each paragraph as a whole, in a time that grows with the square of its
// length (when it cannot be wrapped) and of its format changes: a paragraph
// goes on in a new one after kMaxRtfParagraphCharacters characters, and after
// kMaxRtfFormatChanges changes the rest of a paragraph keeps its format.
inline constexpr size_t kMaxRtfGroupDepth = 100;
inline constexpr size_t kMaxRtfWordLength = 32;
inline constexpr size_t kMaxRtfNumberDigits = 10;
inline constexpr size_t kMaxShownRtfParagraphs = 20000;
inline constexpr size_t kMaxShownRtfCharacters = 1000000;
inline constexpr size_t kMaxRtfParagraphCharacters = 10000;
inline constexpr size_t kMaxRtfFormatChanges = 500;
inline constexpr std::string_view kRtfCutNotice =
    "[The text is cut here: the rest of it is too long to be shown.]";

struct TRtfFormat {
  bool bold = false, italic = false, underline = false;
  bool operator==(const TRtfFormat&) const = default;
};

// What the reader finds, in order. A character is never a control character
// other than a tab; a paragraph ends with EndParagraph, the last one may not.
class TRtfWriter {
 public:
  virtual ~TRtfWriter() = default;
  virtual void Char(char32_t cp, const TRtfFormat& format) = 0;
  virtual void EndParagraph() = 0;
};

// True when the text was cut.
bool ReadRtf(std::string_view rtf, TRtfWriter& writer);
