#pragma once
#include <filesystem>
#include <string>
#include <string_view>

// Paths are UTF-8 text inside; a narrow std::filesystem::path would be taken
// for the system's ANSI code page on Windows.
std::filesystem::path PathFromUtf8(std::string_view text);
std::string Utf8Path(const std::filesystem::path& path);
