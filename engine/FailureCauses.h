#pragma once
#include <string>
#include <string_view>
#include <system_error>

// Why a step failed, in plain words, with what to do about it. A view adds
// this to the report that it shows; the report itself (its text, kind and
// code) stays as it is, and the log and OnStatus get only the report.
enum class TFailureCause {
  fcNone,
  fcCannotConnect,
  fcHostNotFound,
  fcTimedOut,
  fcCertificateExpired,
  fcCertificateForOtherHost,
  fcCertificateUnknownAuthority,
  fcPasswordRefused,
  fcDiskFull,
  fcPermissionDenied,
  fcSignatureMissing,
  fcSignatureNotMatching,
  fcReleaseKeyUnreadable,
  fcDamagedInTransit,
  fcReleaseOutOfDate,
  fcReleaseOlderThanInstalled,
  fcReleaseAheadOfClock,
  fcReleaseForOtherProduct,
  fcFileSizeMissing,
  fcKeysNotFetched,
  fcKeysNotTrusted,
  fcKeysOutOfDate,
  fcRootKeysUnreadable,
};

struct TFailureCauseText {
  TFailureCause cause;
  const char* reason;  // what happened
  const char* hint;    // one thing to do about it
};

// The one table of causes and their texts; fcNone has empty texts.
const TFailureCauseText& FailureCauseText(TFailureCause cause);

// "Reason: hint." as a sentence; empty for fcNone.
std::string FailureCauseSentence(TFailureCause cause);

// The cause that a status report names, recognised by its message and error
// number: a system error (976) by its number, a refused login (916 with 401),
// the refusals of a signed release (979 to 997, 1001). fcNone for any other report.
TFailureCause CauseOfReport(std::string_view StatusStr, int StatusCode, int ErrCode);

// The cause of a failed file operation (disk full, no permission); fcNone for others.
TFailureCause CauseOfFileError(const std::error_code& error);

// Follows the reports of a run in order and keeps the cause that the reports
// of the transfer in hand have named last, so that a report which names none
// (a file not found, a release refused) gets the one before it (the system
// error, the missing signature). Each download ("Download : %s") starts afresh.
class TFailureCauseWatch {
 public:
  void Reset() { cause_ = TFailureCause::fcNone; }
  // Takes in a report; the cause that goes with it.
  TFailureCause See(std::string_view StatusStr, int StatusCode, int ErrCode);
  TFailureCause Cause() const { return cause_; }

 private:
  TFailureCause cause_ = TFailureCause::fcNone;
};
