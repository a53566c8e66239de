#pragma once
#include <string>
#include <string_view>

// Turns the bytes of a text file into UTF-8: a UTF-8 or UTF-16 byte-order mark
// decides the encoding; without one, valid UTF-8 stays as it is and anything
// else is read as Windows-1252.
std::string DecodeTextBytes(std::string_view bytes);

bool IsValidUtf8(std::string_view bytes);

// Appends the UTF-8 form of one code point (invalid ones become U+FFFD).
void AppendUtf8(std::string& out, char32_t cp);
