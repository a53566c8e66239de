#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The cryptography of a signed release, all of it OpenSSL's (EVP): Ed25519
// signatures over a control file's exact bytes, SHA-256 digests of its files,
// and the Base64 text that keys and signatures travel in. Byte strings are
// held in std::string.

inline constexpr size_t kEd25519KeyBytes = 32;
inline constexpr size_t kEd25519SignatureBytes = 64;

// The bytes of a standard Base64 text (RFC 4648 alphabet, '=' padding, no
// blanks or line breaks); nullopt for anything else, also for a text that is
// not the one encoding of its bytes (unused bits set, missing padding).
std::optional<std::string> DecodeBase64(std::string_view text);
std::string EncodeBase64(std::string_view bytes);

// True when `text` is 64 hexadecimal digits, in either letter case.
bool IsSha256Hex(std::string_view text);
// The SHA-256 digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);
// The same of a regular file's content; nullopt when it cannot be opened or read.
std::optional<std::string> FileSha256Hex(const std::string& path);

// True only when `signature` (64 bytes) is the Ed25519 signature of `message`
// by the holder of `public_key` (32 bytes); any other size is false.
bool VerifyEd25519(std::string_view public_key, std::string_view message, std::string_view signature);
