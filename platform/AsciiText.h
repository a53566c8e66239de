#pragma once
#include <string>
#include <string_view>

// Case rules of the system work on ASCII letters only; other bytes (and so
// every non-ASCII character in UTF-8) compare as they are.
std::string ToLowerAscii(std::string_view s);
std::string ToUpperAscii(std::string_view s);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);
// Negative, 0 or positive as `a` sorts before, with or after `b`, byte by byte after folding.
int CompareIgnoreAsciiCase(std::string_view a, std::string_view b);
std::string_view TrimBlanks(std::string_view s);
