#include "engine/FailureCauses.h"

#include <cerrno>

#include "engine/StatusMessages.h"
#include "platform/InternetSession.h"

namespace {

constexpr TFailureCauseText kCauses[] = {
    {TFailureCause::fcNone, "", ""},
    {TFailureCause::fcCannotConnect, "Cannot connect to the update server", "check the network connection"},
    {TFailureCause::fcHostNotFound, "The update server's host name was not found",
     "check the network connection and the host in KVUpdate.ini"},
    {TFailureCause::fcTimedOut, "The update server did not answer in time",
     "check the network connection, then try again"},
    {TFailureCause::fcCertificateExpired, "The update server's certificate has expired",
     "ask the publisher to renew it"},
    {TFailureCause::fcCertificateForOtherHost, "The update server's certificate is for another host",
     "check the host in KVUpdate.ini, or ask the publisher"},
    {TFailureCause::fcCertificateUnknownAuthority,
     "The update server's certificate is from an unknown authority",
     "ask the publisher for the CA bundle to name in KVUpdate.ini"},
    {TFailureCause::fcPasswordRefused, "The update server refused the password",
     "check the account and password in KVUpdate.ini"},
    {TFailureCause::fcDiskFull, "The disk is full", "free space on it, then try again"},
    {TFailureCause::fcPermissionDenied, "Permission denied", "run as a user who may write to that folder"},
    {TFailureCause::fcSignatureMissing, "The release's signature is missing", "ask the publisher"},
    {TFailureCause::fcSignatureNotMatching, "The release's signature does not match its key",
     "do not install it; ask the publisher"},
    {TFailureCause::fcReleaseKeyUnreadable, "The release key in KVUpdate.ini cannot be read",
     "put the publisher's key back into KVUpdate.ini"},
    {TFailureCause::fcDamagedInTransit, "A file was damaged in transit (its sha256 does not match)",
     "try again; if it happens again, ask the publisher"},
    {TFailureCause::fcReleaseOutOfDate,
     "The update server's release is out of date (the server may be stuck on an old one)",
     "contact the publisher"},
    {TFailureCause::fcReleaseOlderThanInstalled,
     "The update server offers a release older than the one installed",
     "do not install it; contact the publisher"},
    {TFailureCause::fcReleaseAheadOfClock,
     "The update server's release is dated ahead of this computer's clock",
     "check the computer's date and time, then contact the publisher"},
    {TFailureCause::fcReleaseForOtherProduct, "The update server's release is for another product or channel",
     "check product and channel in KVUpdate.ini, then contact the publisher"},
    {TFailureCause::fcFileSizeMissing, "A file of the signed release has no size", "contact the publisher"},
    {TFailureCause::fcKeysNotFetched, "The update server's keys file cannot be fetched", "ask the publisher"},
    {TFailureCause::fcKeysNotTrusted,
     "The update server's keys file is not signed by the publisher's root keys",
     "do not install it; contact the publisher"},
    {TFailureCause::fcKeysOutOfDate, "The update server's keys file is out of date", "contact the publisher"},
    {TFailureCause::fcRootKeysUnreadable, "The root keys in KVUpdate.ini cannot be read",
     "put the publisher's root keys and threshold back into KVUpdate.ini"},
};

TFailureCause CauseOfErrorNumber(int code) {
  switch (code) {
    case ieCannotConnect:
      return TFailureCause::fcCannotConnect;
    case ieNameNotResolved:
      return TFailureCause::fcHostNotFound;
    case ieTimeout:
      return TFailureCause::fcTimedOut;
    case ieCertDateInvalid:
      return TFailureCause::fcCertificateExpired;
    case ieCertNameInvalid:
      return TFailureCause::fcCertificateForOtherHost;
    case ieInvalidCa:
      return TFailureCause::fcCertificateUnknownAuthority;
    default:
      return CauseOfFileError(std::error_code(code, std::generic_category()));
  }
}

}  // namespace

const TFailureCauseText& FailureCauseText(TFailureCause cause) {
  for (const TFailureCauseText& row : kCauses)
    if (row.cause == cause) return row;
  return kCauses[0];
}

std::string FailureCauseSentence(TFailureCause cause) {
  const TFailureCauseText& row = FailureCauseText(cause);
  if (cause == TFailureCause::fcNone) return {};
  return std::string(row.reason) + ": " + row.hint + ".";
}

TFailureCause CauseOfReport(std::string_view StatusStr, int StatusCode, int ErrCode) {
  switch (MessageOfReport(StatusStr, StatusCode, ErrCode)) {
    case msgSystemError:
      return CauseOfErrorNumber(ErrCode);
    case msgHttpStatus:
      return ErrCode == 401 ? TFailureCause::fcPasswordRefused : TFailureCause::fcNone;
    case msgReleaseKeyInvalid:
      return TFailureCause::fcReleaseKeyUnreadable;
    case msgSignatureNotFetched:
      return TFailureCause::fcSignatureMissing;
    case msgSignatureMalformed:
    case msgSignatureMismatch:
      return TFailureCause::fcSignatureNotMatching;
    case msgFileDigestMismatch:
      return TFailureCause::fcDamagedInTransit;
    case msgReleaseExpired:
    case msgReleaseExpiryMissing:
      return TFailureCause::fcReleaseOutOfDate;
    case msgReleaseRolledBack:
      return TFailureCause::fcReleaseOlderThanInstalled;
    case msgReleaseAheadOfClock:
      return TFailureCause::fcReleaseAheadOfClock;
    case msgReleaseOtherProduct:
    case msgReleaseOtherChannel:
      return TFailureCause::fcReleaseForOtherProduct;
    case msgFileSizeMissing:
      return TFailureCause::fcFileSizeMissing;
    case msgKeysFileNotFetched:
      return TFailureCause::fcKeysNotFetched;
    case msgKeysFileRefused:
      return TFailureCause::fcKeysNotTrusted;
    case msgKeysFileRolledBack:
    case msgKeysFileExpired:
      return TFailureCause::fcKeysOutOfDate;
    case msgRootKeysInvalid:
      return TFailureCause::fcRootKeysUnreadable;
    default:
      return TFailureCause::fcNone;
  }
}

TFailureCause CauseOfFileError(const std::error_code& error) {
  if (error == std::errc::no_space_on_device) return TFailureCause::fcDiskFull;
#ifdef EDQUOT
  if (error.value() == EDQUOT && error.category() == std::generic_category())
    return TFailureCause::fcDiskFull;
#endif
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
      error == std::errc::read_only_file_system)
    return TFailureCause::fcPermissionDenied;
  return TFailureCause::fcNone;
}

TFailureCause TFailureCauseWatch::See(std::string_view StatusStr, int StatusCode, int ErrCode) {
  if (MessageOfReport(StatusStr, StatusCode, ErrCode) == msgDownload) cause_ = TFailureCause::fcNone;
  if (const TFailureCause named = CauseOfReport(StatusStr, StatusCode, ErrCode);
      named != TFailureCause::fcNone)
    cause_ = named;
  return cause_;
}
