// Whether a release whose signature holds is one this installation may take
// now: current, not older than what it installed, for its product and channel.
#include "engine/ControlFileIni.h"
#include "engine/ReleaseFreshness.h"
#include "engine/ReleaseState.h"
#include "engine/UpdateEngine.h"
#include "platform/AsciiText.h"
#include "platform/PathText.h"

namespace {

// Judges nothing itself: a time that cannot be read stays none, and JudgeSignedRelease decides
// what that means. `released` is a day number, not yet UTC.
TReleaseClaims ClaimsOf(const TControlSection& update, double released) {
  TReleaseClaims claims;
  claims.expires = ParseUtcStamp(update.ReadText("expires"));
  // Any other value, or none, makes the date local time, so the same file then gives different UTC
  // seconds in different time zones.
  const bool utc = EqualsIgnoreAsciiCase(update.ReadText("timezone"), "UTC");
  claims.released = UtcOfDayNumber(released, utc ? TFileTimeZone::utc : TFileTimeZone::local);
  // Just the exact text "1" permits going back; "true" or "yes" does not.
  claims.downgrade = update.ReadText("downgrade") == "1";
  claims.product = update.ReadText("product");
  claims.channel = update.ReadText("channel");
  return claims;
}

// The missing quotes tell an absent value from one that is literally "none".
std::string Named(const std::string& value) { return value.empty() ? "none" : "\"" + value + "\""; }

std::string Stamp(const std::optional<TUtcSeconds>& t) { return t ? FormatUtcStamp(*t) : "(none)"; }

}  // namespace

// Expects FControlFileName to name the fetched control file, which is read again here. A refusal
// reports one message and changes neither the stored state nor FAcceptedReleaseTime.
bool TUpdateEngine::SignedReleaseIsCurrent(const std::string& address) {
  const TControlFileIni ini = TControlFileIni::Open(PathFromUtf8(FControlFileName));
  const TControlSection update = ini.Section("update");
  const TReleaseClaims claims =
      ClaimsOf(update, ControlDateTime(update.ReadText("date"), update.ReadText("time")));
  // With nothing stored, both times are none, and the test for an older release is skipped.
  const TReleaseState state = ReadReleaseState(ReleaseStatePlace);
  // The values follow the field order of TInstallationView. The clock is read once, so the
  // verdict, the stored check time and the message agree on it.
  const TInstallationView installation{UtcNow(), ClockSkewSeconds, state.newest_release, ReleaseProduct,
                                       ReleaseChannel};
  switch (JudgeSignedRelease(claims, installation)) {
    case TReleaseVerdict::current:
      // Kept in memory only: finding a release is not installing it, so NewestRelease is not moved
      // here. 0 stands for a date that could not be read.
      FAcceptedReleaseTime = claims.released.value_or(0);
      // The result is ignored, as a place that cannot be written is no reason to refuse a current
      // release.
      WriteLastCurrentCheck(ReleaseStatePlace, installation.now);
      return true;
    case TReleaseVerdict::otherProduct:
      Report(msgReleaseOtherProduct, address + " (product " + Named(claims.product) +
                                         ", this installation's " + Named(ReleaseProduct) + ")");
      break;
    case TReleaseVerdict::otherChannel:
      Report(msgReleaseOtherChannel, address + " (channel " + Named(claims.channel) +
                                         ", this installation's " + Named(ReleaseChannel) + ")");
      break;
    case TReleaseVerdict::noExpiry:
      Report(msgReleaseExpiryMissing, address);
      break;
    case TReleaseVerdict::expired:
      // The expiry is known here, because a missing one has already ended in noExpiry.
      Report(msgReleaseExpired, address + " (expired " + Stamp(claims.expires) + "; " +
                                    (state.last_current_check ? "a current release was last seen " +
                                                                    Stamp(state.last_current_check)
                                                              : "no current release was seen here yet") +
                                    ")");
      break;
    case TReleaseVerdict::aheadOfClock:
      Report(msgReleaseAheadOfClock, address + " (dated " + Stamp(claims.released) +
                                         ", this computer's clock " + FormatUtcStamp(installation.now) + ")");
      break;
    // The release's date may print as "(none)": an unreadable one counts as 0 and so falls behind
    // a stored time after 1970.
    case TReleaseVerdict::rolledBack:
      Report(msgReleaseRolledBack, address + " (dated " + Stamp(claims.released) + ", the newest installed " +
                                       Stamp(state.newest_release) + ")");
      break;
  }
  return false;
}
