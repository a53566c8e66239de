#pragma once
#include <string>
#include <string_view>

// Text is UTF-8 inside; the system's calls take and give UTF-16.
std::wstring WideText(std::string_view utf8);
std::string Utf8Text(std::wstring_view wide);
