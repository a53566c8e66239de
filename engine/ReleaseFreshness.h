#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/DateTimeText.h"

// The rules that keep a signed release current: it has not expired, it is
// not older than the newest release this installation took (unless its
// publisher withdrew that one on purpose), it is not dated ahead of the
// clock, and it is for this product and channel. Times are UTC seconds since
// 1970, written "yyyy-mm-ddThh:mm:ssZ".

using TUtcSeconds = int64_t;

TUtcSeconds UtcNow();
// Only that exact form, with a day that exists; nullopt for anything else.
std::optional<TUtcSeconds> ParseUtcStamp(std::string_view text);
std::string FormatUtcStamp(TUtcSeconds t);
// A day number on the clock of `zone`; nullopt outside the years the calendar holds.
std::optional<TUtcSeconds> UtcOfDayNumber(double day_number, TFileTimeZone zone);

// What a signed control file says about itself.
struct TReleaseClaims {
  std::optional<TUtcSeconds> expires;  // none when missing or unreadable
  std::optional<TUtcSeconds> released;
  bool downgrade = false;
  std::string product, channel;
};

// What the installation holds against it.
struct TInstallationView {
  TUtcSeconds now = 0;
  int64_t clock_skew = 3600;          // seconds either way that two clocks may differ
  std::optional<TUtcSeconds> newest;  // the newest release installed, its signed time
  std::string product, channel;       // empty: not checked
};

enum class TReleaseVerdict {
  current,
  otherProduct,
  otherChannel,
  noExpiry,
  expired,
  aheadOfClock,
  rolledBack
};

TReleaseVerdict JudgeSignedRelease(const TReleaseClaims& release, const TInstallationView& installation);
