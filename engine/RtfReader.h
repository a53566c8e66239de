#pragma once
#include <cstddef>
#include <string_view>

#include "engine/ShownText.h"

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
// What is shown is bounded as ShownText.h says, the notice of a cut in
// italics: the reading stops at the cut. A box lays out a paragraph in a time
// that grows with the square of its format changes too: after
// kMaxRtfFormatChanges of them the rest of a paragraph keeps its format.
inline constexpr size_t kMaxRtfGroupDepth = 100;
inline constexpr size_t kMaxRtfWordLength = 32;
inline constexpr size_t kMaxRtfNumberDigits = 10;
inline constexpr size_t kMaxRtfFormatChanges = 500;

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
