/*
 * Stores release times and trusted root keys as text in the settings section that a TLastURLEntry
 * names. Nothing is cached: each call opens the key anew, readers without creating it and writers
 * only when Save is set. The newest release and the root keys are compared with what is stored
 * before writing, so these functions do not move them back. Values are written in the form that
 * ParseUtcStamp and ParseRootSet read.
 */
#include "engine/ReleaseState.h"

#include <charconv>
#include <string>

#include "engine/ReleaseCrypto.h"

#include "platform/SettingsStore.h"

namespace {

constexpr const char* kNewestRelease = "NewestRelease";
constexpr const char* kLastCurrentCheck = "LastCurrentCheck";
constexpr const char* kKeysVersion = "KeysVersion";
constexpr const char* kRootKeys = "RootKeys";
constexpr const char* kRootThreshold = "RootThreshold";

// Any root but lurLOCALMACHINE means the current user's settings.
std::optional<TSettingsKey> OpenPlace(const TLastURLEntry& place, bool create) {
  if (place.Key.empty() || place.Section.empty()) return std::nullopt;
  const SettingsRoot root =
      place.RegRoot == lurLOCALMACHINE ? SettingsRoot::LocalMachine : SettingsRoot::CurrentUser;
  return TSettingsKey::Open(root, place.Key, create);
}

std::optional<TUtcSeconds> ReadStamp(const TSettingsKey& key, const TLastURLEntry& place, const char* name) {
  const std::optional<std::string> text = key.ReadString(place.Section, name);
  return text ? ParseUtcStamp(*text) : std::nullopt;
}

bool WriteStamp(const TLastURLEntry& place, const char* name, TUtcSeconds t) {
  // Tested before the key is opened, since opening it for writing may create it.
  if (!place.Save) return false;
  std::optional<TSettingsKey> key = OpenPlace(place, true);
  return key && key->WriteString(place.Section, name, FormatUtcStamp(t));
}

}  // namespace

TReleaseState ReadReleaseState(const TLastURLEntry& place) {
  const std::optional<TSettingsKey> key = OpenPlace(place, false);
  if (!key) return {};
  // The order must match the fields of TReleaseState; both are optional times, so a swap would
  // still compile.
  return {ReadStamp(*key, place, kNewestRelease), ReadStamp(*key, place, kLastCurrentCheck)};
}

bool WriteNewestRelease(const TLastURLEntry& place, TUtcSeconds released) {
  const std::optional<TUtcSeconds> stored = ReadReleaseState(place).newest_release;
  // True here means that nothing needed writing: with 2000 stored, 1500 leaves it as it is.
  if (stored && *stored >= released) return true;
  return WriteStamp(place, kNewestRelease, released);
}

bool WriteLastCurrentCheck(const TLastURLEntry& place, TUtcSeconds when) {
  // No comparison here: the last check replaces the stored one, even with an earlier time after
  // the clock was set back.
  return WriteStamp(place, kLastCurrentCheck, when);
}

std::optional<TTrustedRoots> ReadTrustedRoots(const TLastURLEntry& place) {
  const std::optional<TSettingsKey> key = OpenPlace(place, false);
  if (!key) return std::nullopt;
  const std::optional<std::string> version = key->ReadString(place.Section, kKeysVersion);
  const std::optional<std::string> roots = key->ReadString(place.Section, kRootKeys);
  const std::optional<std::string> threshold = key->ReadString(place.Section, kRootThreshold);
  // All three values or none: keys without their threshold or version cannot be used.
  if (!version || !roots || !threshold) return std::nullopt;
  int64_t number = 0;
  const auto [end, failed] = std::from_chars(version->data(), version->data() + version->size(), number);
  std::optional<TRootSet> set = ParseRootSet(*roots, *threshold);
  // The version must be a whole number from 1 up with nothing after it, so "3x" makes the entire
  // entry count as none.
  if (failed != std::errc() || end != version->data() + version->size() || number < 1 || !set)
    return std::nullopt;
  return TTrustedRoots{number, std::move(*set)};
}

bool WriteTrustedRoots(const TLastURLEntry& place, const TTrustedRoots& trusted) {
  if (!place.Save) return false;
  const std::optional<TTrustedRoots> stored = ReadTrustedRoots(place);
  // The version alone decides: other roots under the same version number are not stored, yet the
  // result is true.
  if (stored && stored->version >= trusted.version) return true;
  std::optional<TSettingsKey> key = OpenPlace(place, true);
  std::string roots;
  // Rebuilds the comma-separated Base64 that ParseKeyList splits, without a trailing comma, which
  // it would refuse.
  for (const std::string& k : trusted.roots.keys) roots += (roots.empty() ? "" : ",") + EncodeBase64(k);
  // The three values go in one call because they belong together: a new version beside old keys
  // would still read back as valid.
  return key && key->WriteStrings(place.Section, {{kKeysVersion, std::to_string(trusted.version)},
                                                  {kRootKeys, roots},
                                                  {kRootThreshold, std::to_string(trusted.roots.threshold)}});
}
