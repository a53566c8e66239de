#pragma once
#include <string>
#include <string_view>

#include "engine/RtfReader.h"

// Rich text as a small HTML document for a read-only rich-text box, as
// ReadRtf reads it (and cuts it). Each paragraph is a block of its own: a box
// lays out a block as a whole, so one block of many lines would cost it time
// that grows faster than the text.
//
// The result holds no markup but <p>, <b>, <i> and <u> inside a fixed
// wrapper; every text character is escaped, and an empty paragraph holds a
// no-break space, without which it would not be shown.
std::string RtfToHtml(std::string_view rtf);

// What RtfToHtml puts around the converted text.
inline constexpr std::string_view kRtfHtmlPrefix =
    "<html><head><style>p{margin:0}</style></head><body style=\"white-space:pre-wrap\">";
inline constexpr std::string_view kRtfHtmlSuffix = "</body></html>";
