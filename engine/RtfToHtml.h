#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Rich text (RTF) as a small HTML document for a read-only rich-text box: the
// text with its paragraphs, line breaks and tabs, bold, italic and underline.
// Fonts, colours, style sheets, document information, pictures and every other
// destination are left out. Text bytes and \'hh are Windows-1252; \uN is a
// UTF-16 unit followed by \ucN fallback characters that are skipped.
//
// The text comes from a server, so reading it is bounded: groups nested deeper
// than kMaxRtfGroupDepth are dropped with what they hold, control words longer
// than kMaxRtfWordLength letters and numbers longer than kMaxRtfNumberDigits
// digits are read to their end but count as unknown (words) or are cut
// (numbers), and \bin skips at most the data that is there. The work and the
// output grow linearly with the input.
//
// The result holds no markup but <b>, <i>, <u> and <br> inside a fixed
// wrapper; every text character is escaped.
inline constexpr size_t kMaxRtfGroupDepth = 100;
inline constexpr size_t kMaxRtfWordLength = 32;
inline constexpr size_t kMaxRtfNumberDigits = 10;

std::string RtfToHtml(std::string_view rtf);

// What RtfToHtml puts around the converted text.
inline constexpr std::string_view kRtfHtmlPrefix = "<html><body style=\"white-space:pre-wrap\">";
inline constexpr std::string_view kRtfHtmlSuffix = "</body></html>";
