#include "engine/ReleaseState.h"

#include <string>

#include "platform/SettingsStore.h"

namespace {

constexpr const char* kNewestRelease = "NewestRelease";
constexpr const char* kLastCurrentCheck = "LastCurrentCheck";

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
  if (!place.Save) return false;
  std::optional<TSettingsKey> key = OpenPlace(place, true);
  return key && key->WriteString(place.Section, name, FormatUtcStamp(t));
}

}  // namespace

TReleaseState ReadReleaseState(const TLastURLEntry& place) {
  const std::optional<TSettingsKey> key = OpenPlace(place, false);
  if (!key) return {};
  return {ReadStamp(*key, place, kNewestRelease), ReadStamp(*key, place, kLastCurrentCheck)};
}

bool WriteNewestRelease(const TLastURLEntry& place, TUtcSeconds released) {
  const std::optional<TUtcSeconds> stored = ReadReleaseState(place).newest_release;
  if (stored && *stored >= released) return true;
  return WriteStamp(place, kNewestRelease, released);
}

bool WriteLastCurrentCheck(const TLastURLEntry& place, TUtcSeconds when) {
  return WriteStamp(place, kLastCurrentCheck, when);
}
