#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/ReleaseFreshness.h"

// The publisher's side of keys files (engine/ReleaseKeys.h): writing one, and
// signing it with the root keys kept offline, one after another.

inline constexpr const char* kKeysFileName = "KVUpdate7.keys";

struct TNewKeysFile {
  int64_t version = 1;
  TUtcSeconds expires = 0;
  std::vector<std::string> release_keys, root_keys;  // Base64
  int root_threshold = 1;
};

// The keys file's text; TSigningError when a key is no Ed25519 public key or
// the threshold cannot be met by the root keys.
std::string KeysFileText(const TNewKeysFile& keys);
// Writes `folder`/KVUpdate7.keys, without signatures yet (an older
// KVUpdate7.keys.sig goes); refused when the folder's keys file has this
// version or a later one, since an installation never takes one back.
std::filesystem::path WriteKeysFile(const std::filesystem::path& folder, const TNewKeysFile& keys);
// Adds the signature of `folder`/KVUpdate7.keys by one root key to its .sig
// (a key that signed before is not counted twice), and writes the copies of
// this version (KVUpdate7.keys.<version> and its .sig) for installations that
// will have missed it. Returns how many lines the .sig now holds.
int SignKeysFile(const std::filesystem::path& root_private_key, const std::filesystem::path& folder);
// A public key given as its Base64 text or as the .pub file keygen wrote.
std::string PublicKeyText(const std::string& text_or_file);
