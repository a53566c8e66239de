#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// What a text box is given of a what's-new or licence text. A box lays out
// all it holds, and each paragraph (a line of a plain text) as a whole, in a
// time that grows faster than its length: so what is shown of a text, plain
// or rich, is cut after kMaxShownParagraphs paragraph ends or
// kMaxShownCharacters characters, and a last paragraph, kTextCutNotice,
// tells the user that the text goes on. A paragraph goes on in a new one
// after kMaxParagraphCharacters characters.
inline constexpr size_t kMaxShownParagraphs = 20000;
inline constexpr size_t kMaxShownCharacters = 1000000;
inline constexpr size_t kMaxParagraphCharacters = 10000;
inline constexpr std::string_view kTextCutNotice =
    "[The text is cut here: the rest of it is too long to be shown.]";

// A plain text (UTF-8, lines ending in CR, LF or CR LF) as it is shown.
std::string ShownPlainText(std::string_view text);
