#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Turns the bytes of a text file into UTF-8: a UTF-8 or UTF-16 byte-order mark
// decides the encoding; without one, valid UTF-8 stays as it is and anything
// else is read as Windows-1252.
std::string DecodeTextBytes(std::string_view bytes);

bool IsValidUtf8(std::string_view bytes);

// The character a Windows-1252 byte stands for; the five unused bytes stand for themselves.
char32_t Cp1252CodePoint(uint8_t byte);

// Invalid sequences (one U+FFFD per byte) and lone surrogates become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// The code point at s[i], advancing i; a broken sequence gives U+FFFD for its
// first byte and sets *valid (when given) to false.
char32_t NextUtf8CodePoint(std::string_view s, size_t& i, bool* valid);

// Appends the UTF-8 form of one code point (invalid ones become U+FFFD).
void AppendUtf8(std::string& out, char32_t cp);
