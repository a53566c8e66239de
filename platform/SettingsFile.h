#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// An ini file as a settings key (see SettingsStore.h): a subkey is a section,
// a value a name=value line, the key's own values the lines before the first
// section. Names compare without regard to ASCII case; the file is read afresh
// each time, and each change rewrites it whole in one step.

inline constexpr uintmax_t kMaxSettingsFileBytes = 16u << 20;

// True when `file` is a regular file that can be read, or, with `create`, was
// missing and has been made (with its folders).
bool OpenSettingsFile(const std::filesystem::path& file, bool create);
std::optional<std::string> SettingsFileReadString(const std::filesystem::path& file, std::string_view subkey,
                                                  std::string_view name);
std::optional<std::string> SettingsFileReadOwnValue(const std::filesystem::path& file, std::string_view name);
// False when the file cannot be written or a name or value cannot be held by
// a line (line breaks, an '=' in a name, a ']' in a subkey).
bool SettingsFileWriteStrings(const std::filesystem::path& file, std::string_view subkey,
                              const std::vector<std::pair<std::string, std::string>>& values);
// True when the value is gone afterwards (also when there was none).
bool SettingsFileDeleteValue(const std::filesystem::path& file, std::string_view subkey,
                             std::string_view name);
