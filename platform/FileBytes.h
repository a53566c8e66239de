#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// The bytes of a regular file of at most `limit` bytes; nullopt when it cannot
// be read, is no regular file (a pipe would block) or is larger.
std::optional<std::string> ReadFileBounded(const std::filesystem::path& path, uintmax_t limit);
