/*
 * Converts between UTC seconds, 20-character stamps and day numbers, and judges a release's claims
 * against what an installation knows. Calendar work goes through EncodeDayNumber and
 * DecodeDayNumber, shifted by the day number of 1970, so a date they refuse comes back as none.
 * JudgeSignedRelease reads no clock and no storage: the caller supplies the time and the stored
 * state, and the same arguments give the same verdict.
 */
#include "engine/ReleaseFreshness.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "platform/AsciiText.h"

namespace {

constexpr double kDayNumberOf1970 = 25569.0;
constexpr int64_t kSecondsPerDay = 86400;

// Does no bounds check: the caller must know that at + count lies within the text. A sign or blank
// fails like a letter does.
std::optional<int> Digits(std::string_view text, size_t at, size_t count) {
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

TUtcSeconds UtcNow() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::optional<TUtcSeconds> ParseUtcStamp(std::string_view text) {
  // The size test comes first because the indexing after it relies on it.
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z')
    return std::nullopt;
  const auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  const auto hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59)
    return std::nullopt;
  const std::optional<double> day_number = EncodeDayNumber(*year, *month, *day);
  if (!day_number) return std::nullopt;
  // "1970-01-02T00:00:10Z" has day number 25570, so 1 * 86400 + 10 = 86410.
  return TUtcSeconds(*day_number - kDayNumberOf1970) * kSecondsPerDay + *hour * 3600 + *minute * 60 + *second;
}

std::string FormatUtcStamp(TUtcSeconds t) {
  // Division truncates toward zero, so times before 1970 are rounded down by hand: t = -1 gives
  // day -1 and second 86399 of it, 23:59:59.
  const TUtcSeconds days = t >= 0 ? t / kSecondsPerDay : -((-t + kSecondsPerDay - 1) / kSecondsPerDay);
  const TUtcSeconds in_day = t - days * kSecondsPerDay;
  const std::optional<CivilDateTime> date = DecodeDayNumber(double(days) + kDayNumberOf1970);
  if (!date) return "(no date)";
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", date->year, date->month, date->day,
                int(in_day / 3600), int(in_day / 60 % 60), int(in_day % 60));
  return text;
}

std::optional<TUtcSeconds> UtcOfDayNumber(double day_number, TFileTimeZone zone) {
  if (zone == TFileTimeZone::utc) {
    if (!DecodeDayNumber(day_number)) return std::nullopt;
    // A time of day is a binary fraction and seldom exact, hence the rounding to the nearest
    // second; 25569.5 gives 43200.
    return TUtcSeconds(std::llround((day_number - kDayNumberOf1970) * kSecondsPerDay));
  }
  const std::optional<CivilDateTime> parts = DecodeDayNumber(day_number);
  if (!parts) return std::nullopt;
  std::tm local{};
  local.tm_year = parts->year - 1900;
  local.tm_mon = parts->month - 1;
  local.tm_mday = parts->day;
  local.tm_hour = parts->hour;
  local.tm_min = parts->minute;
  local.tm_sec = parts->second;
  local.tm_isdst = -1;  // as the user's clock showed it that day
  const std::time_t t = std::mktime(&local);
  if (t == std::time_t(-1)) return std::nullopt;
  return TUtcSeconds(t);
}

// The first failed test decides, so an expired release for another product is reported as
// otherProduct.
TReleaseVerdict JudgeSignedRelease(const TReleaseClaims& release, const TInstallationView& installation) {
  if (!installation.product.empty() && !EqualsIgnoreAsciiCase(release.product, installation.product))
    return TReleaseVerdict::otherProduct;
  if (!installation.channel.empty() && !EqualsIgnoreAsciiCase(release.channel, installation.channel))
    return TReleaseVerdict::otherChannel;
  if (!release.expires) return TReleaseVerdict::noExpiry;
  // The limit itself still passes: with a skew of 3600, an expiry of 10000 holds up to 13600.
  if (installation.now > *release.expires + installation.clock_skew) return TReleaseVerdict::expired;
  // A release without a readable date counts as older than any installed.
  const TUtcSeconds released = release.released.value_or(0);
  if (released > installation.now + installation.clock_skew) return TReleaseVerdict::aheadOfClock;
  // An equal time passes, so the installed release can be taken again. The downgrade claim lifts
  // this test alone, not expiry or the clock.
  if (installation.newest && released < *installation.newest && !release.downgrade)
    return TReleaseVerdict::rolledBack;
  return TReleaseVerdict::current;
}
