#pragma once
#include <string>
#include <string_view>

// Standard Base64 (RFC 4648 alphabet, '=' padding, no line breaks) of the low
// 8 bits of each UTF-16 unit of a UTF-8 text: characters up to U+00FF become
// their Latin-1 byte, higher ones lose their high bits, and one beyond U+FFFF
// gives the low bytes of its two surrogates. Bytes that are not valid UTF-8
// are taken as they are.
std::string Base64EncodeLatin1(std::string_view utf8);
