#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/TextDecoding.h"  // Utf8ToUtf16, Utf16ToUtf8

class TUpdateEngine;
struct TProgramSettings;
struct TLastURLEntry;

// The update account's password is kept scrambled: a block of 16 UTF-16 units,
// the scrambled characters followed by NUL units. In KVUpdate.ini the block is
// written as 64 hex digits, unit after unit, each unit as 4 digits with the most
// significant first ("0041" is 'A'); either letter case is read.
inline constexpr size_t kPasswordBlockUnits = 16;
using TPasswordBlock = std::array<char16_t, kPasswordBlockUnits>;

// XORs the units before the first NUL (at most `capacity`) with the key, cycling
// over the key's units before its NUL. A unit whose result would be 0 or 26 is
// left as it is, so applying it twice gives back any text without code 26.
// An absent or empty text, or an absent or empty key, changes nothing.
void UnscrambleText(char16_t* text, size_t capacity, const char16_t* key);
// UnscrambleText with the scrambler key of the program's settings.
void UnscramblePassword(char16_t* text, size_t capacity);

// nullopt unless `hex` is exactly 64 hex digits.
std::optional<TPasswordBlock> ParsePasswordBlock(std::string_view hex);
std::string FormatPasswordBlock(const TPasswordBlock& block);

// The password in a block (the block itself is not changed): unscrambled with
// `key`, the units before the first NUL, as UTF-8.
std::string PasswordFromBlock(const TPasswordBlock& block, std::u16string_view key);

// Hands the update account to an engine: the password unscrambled from the
// settings' block (a malformed block gives an empty password), the account,
// port 22, the control file's address, silent updates, the CA bundle and the
// release key.
void ConfigureUpdateEngine(TUpdateEngine& engine);
void ConfigureUpdateEngine(TUpdateEngine& engine, const TProgramSettings& settings);
// Where the engine keeps what it met of the signed releases of the installation in `program_folder`.
TLastURLEntry ReleaseStatePlace(const std::string& program_folder);
