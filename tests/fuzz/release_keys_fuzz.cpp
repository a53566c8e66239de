// A keys file, its signatures and a UTC time, from any bytes: a time read is
// written back as it was read, a keys file read holds keys of the right size
// and a threshold its distinct roots can meet, and checking signatures of any
// lines against it stays bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "engine/ReleaseCrypto.h"
#include "engine/ReleaseKeys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const std::optional<TUtcSeconds> t = ParseUtcStamp(text); t && FormatUtcStamp(*t) != text) std::abort();

  const size_t split = text.find("\n\n");
  const std::string file = text.substr(0, split),
                    signatures = split == std::string::npos ? "" : text.substr(split);
  if (const std::optional<TKeysFile> keys = ParseKeysFile(file)) {
    if (keys->version < 1 || keys->release_keys.empty()) std::abort();
    for (const std::string& k : keys->release_keys)
      if (k.size() != kEd25519KeyBytes) std::abort();
    const std::set<std::string> roots(keys->roots.keys.begin(), keys->roots.keys.end());
    if (keys->roots.threshold < 1 || size_t(keys->roots.threshold) > roots.size()) std::abort();
    SignedByRoots(file, signatures, keys->roots);
  }
  if (KeysFileAddress(text).find(".keys") == std::string::npos) std::abort();
  return 0;
}
