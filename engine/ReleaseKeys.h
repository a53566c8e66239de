#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ReleaseFreshness.h"

// The keys file beside a control file: which release keys sign releases now,
// itself signed by a threshold of root keys that are kept offline, so that a
// release key can be replaced, and the root keys too, without touching an
// installation. Keys travel as Base64 of their 32 bytes; here they are raw.
//
//   [keys]
//   version=3                       goes up by one with each new keys file
//   expires=2027-07-01T00:00:00Z
//   release_keys=<Base64>,<Base64>
//   root_keys=<Base64>,<Base64>,<Base64>
//   root_threshold=2
//
// Its signatures are a file of their own (the name with ".sig" appended), one
// line of Base64 for each root key that signed. Each version is also served
// under the name with ".<version>" appended, for installations that missed one.

inline constexpr std::string_view kKeysFileSuffix = ".keys";
inline constexpr uintmax_t kMaxKeysFileBytes = 64 * 1024;
inline constexpr uintmax_t kMaxKeysSignatureBytes = 16 * 1024;

struct TRootSet {
  std::vector<std::string> keys;
  int threshold = 0;
  bool operator==(const TRootSet&) const = default;
};

struct TKeysFile {
  int64_t version = 0;
  std::optional<TUtcSeconds> expires;
  std::vector<std::string> release_keys;
  TRootSet roots;
};

// Where the keys file of the control file at `address` is: beside it, named as
// it is with ".keys" for its extension ("KVUpdate7.keys"); `version` > 0 gives
// that version's copy.
std::string KeysFileAddress(const std::string& address, int64_t version = 0);

// Base64 keys separated by commas (blanks allowed); nullopt when one is no key
// or none is given.
std::optional<std::vector<std::string>> ParseKeyList(std::string_view text);
// A root set from its keys' text and the threshold's; nullopt unless the
// threshold is a whole number from 1 to the number of distinct keys.
std::optional<TRootSet> ParseRootSet(std::string_view keys, std::string_view threshold);

// nullopt for a file that is not a keys file as above: a version above 0 and
// at least one release key; a missing or unreadable expiry is kept as none.
std::optional<TKeysFile> ParseKeysFile(std::string_view bytes);

// True when at least `roots.threshold` distinct keys of `roots` signed `bytes`
// by a line of `signatures` each.
bool SignedByRoots(std::string_view bytes, std::string_view signatures, const TRootSet& roots);
