#pragma once
#include <optional>

#include "engine/ReleaseFreshness.h"
#include "engine/ReleaseKeys.h"
#include "engine/UpdateEngine.h"  // TLastURLEntry

// What an installation keeps about the signed releases it met, at the place a
// TLastURLEntry names ("NewestRelease" and "LastCurrentCheck" of its
// section): the signed time of the newest release it installed, which only
// ever moves forward, and when a check last found a current release, so that
// a server that keeps serving an expired one can be told apart from a clock
// that is wrong.
struct TReleaseState {
  std::optional<TUtcSeconds> newest_release;
  std::optional<TUtcSeconds> last_current_check;
};

// The root keys an installation trusts once it has taken a keys file, and
// that file's version ("KeysVersion", "RootKeys", "RootThreshold").
struct TTrustedRoots {
  int64_t version = 0;
  TRootSet roots;
};

// Nothing when Key or Section is empty or the key cannot be read; a value
// that is not a time counts as none.
TReleaseState ReadReleaseState(const TLastURLEntry& place);
// With Save, Key and Section set; an older time than the one stored leaves it.
// False when nothing could be written.
bool WriteNewestRelease(const TLastURLEntry& place, TUtcSeconds released);
bool WriteLastCurrentCheck(const TLastURLEntry& place, TUtcSeconds when);
// Nothing stored, or anything unreadable: none.
std::optional<TTrustedRoots> ReadTrustedRoots(const TLastURLEntry& place);
// An older version than the one stored leaves it. False when nothing could be written.
bool WriteTrustedRoots(const TLastURLEntry& place, const TTrustedRoots& trusted);
