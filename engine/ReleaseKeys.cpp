/*
 * Turns the text of key lists, root sets and keys files into raw keys, and counts the root keys
 * that signed a file. The parsers build on each other, and one bad key or number refuses the whole
 * result. Parsing a keys file does not check its signatures, and SignedByRoots does not parse it,
 * so a caller needs both.
 */
#include "engine/ReleaseKeys.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "engine/ControlFileIni.h"
#include "engine/ReleaseCrypto.h"
#include "platform/AsciiText.h"

namespace {

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Empty parts are kept: "a," gives "a" and "", and an empty text gives one empty part. The parts
// point into `text`, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (size_t at = 0; at <= text.size();) {
    const size_t end = std::min(text.find(separator, at), text.size());
    parts.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// The whole text must be used up, so "2x" fails, as does a number too large for 64 bits. "-1"
// passes; callers check the range.
std::optional<int64_t> WholeNumber(std::string_view text) {
  int64_t value = 0;
  const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failed != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// "dir/KVUpdate7.inf?x=1" with version 3 becomes "dir/KVUpdate7.keys.3?x=1".
std::string KeysFileAddress(const std::string& address, int64_t version) {
  const size_t query = address.find_first_of("?#");
  std::string path = address.substr(0, query);
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder or host: "a.b/app" must become "a.b/app.keys",
  // not "a.keys".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
  path += kKeysFileSuffix;
  if (version > 0) path += "." + std::to_string(version);
  return path + (query == std::string::npos ? "" : address.substr(query));
}

std::optional<std::vector<std::string>> ParseKeyList(std::string_view text) {
  std::vector<std::string> keys;
  for (std::string_view part : Split(text, ',')) {
    const std::optional<std::string> key = DecodeBase64(Trimmed(part));
    // The size test also refuses empty parts, and with them an empty list or a trailing comma.
    if (!key || key->size() != kEd25519KeyBytes) return std::nullopt;
    keys.push_back(*key);
  }
  return keys;
}

std::optional<TRootSet> ParseRootSet(std::string_view keys, std::string_view threshold) {
  std::optional<std::vector<std::string>> list = ParseKeyList(keys);
  const std::optional<int64_t> needed = WholeNumber(Trimmed(threshold));
  if (!list || !needed) return std::nullopt;
  // Repeated keys count once: the list A,A with threshold 2 is refused, since one key could never
  // meet it.
  const std::set<std::string> distinct(list->begin(), list->end());
  if (*needed < 1 || *needed > int64_t(distinct.size())) return std::nullopt;
  return TRootSet{std::move(*list), int(*needed)};
}

std::optional<TKeysFile> ParseKeysFile(std::string_view bytes) {
  const TControlFileIni ini = TControlFileIni::FromBytes(bytes);
  const TControlSection keys = ini.Section("keys");
  TKeysFile file;
  const std::optional<int64_t> version = WholeNumber(keys.ReadText("version"));
  std::optional<std::vector<std::string>> release = ParseKeyList(keys.ReadText("release_keys"));
  std::optional<TRootSet> roots = ParseRootSet(keys.ReadText("root_keys"), keys.ReadText("root_threshold"));
  if (!version || *version < 1 || !release || !roots) return std::nullopt;
  file.version = *version;
  file.expires = ParseUtcStamp(keys.ReadText("expires"));
  file.release_keys = std::move(*release);
  file.roots = std::move(*roots);
  return file;
}

bool SignedByRoots(std::string_view bytes, std::string_view signatures, const TRootSet& roots) {
  // A set, so that one key signing on two lines still counts as one signer.
  std::set<std::string> signers;
  for (std::string_view line : Split(signatures, '\n')) {
    const std::optional<std::string> signature = DecodeBase64(Trimmed(line));
    // Skips unreadable lines, such as the empty one after a final line break; they neither count
    // nor spoil the others.
    if (!signature) continue;
    for (const std::string& key : roots.keys)
      if (VerifyEd25519(key, bytes, *signature)) signers.insert(key);
  }
  // Relies on a threshold of at least 1, which ParseRootSet ensures.
  return int(signers.size()) >= roots.threshold;
}
