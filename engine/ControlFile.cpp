// Fetching the update control file and reading its general part.
#include "engine/ControlFileIni.h"
#include "engine/UpdateEngine.h"
#include "platform/PathText.h"

namespace {

constexpr const char* kApplication = "application";

TDateTimeForm ControlDateForm(const TUpdateEngine& engine) {
  return {engine.DateFormat, engine.DateSeparator, engine.TimeFormat, engine.TimeSeparator};
}

}  // namespace

// What URLGet returns goes first; URL serves only when that is empty. Prefixes are expanded in
// either.
std::string TUpdateEngine::GetControlFileURL() {
  std::string address = URLGet();
  if (address.empty()) address = URL;
  return ExpandPrefixes(address);
}

// Fetches the control file, checks it and fills the application fields from it. The order matters:
// signature, then currency of the release, then mirrors and the rest, so a signed release that
// fails a check returns before its text is parsed here.
TControlFileResult TUpdateEngine::GetControlFile() {
  FCancelled = false;
  FRefusedLogins = 0;
  std::string address = GetControlFileURL();
  const TTransferBound bound{TControlFileIni::kMaxControlFileBytes, "update control file"};
  if (address.empty() || !URLGetFile(FHintConnect, address, WinTempDir(), false, bound)) {
    Report(msgControlFileNotFound);
    return cfNotFound;
  }
  Report(msgControlFileFound);
  // Set before the checks, so that StopConnection also removes a file that was rejected.
  FControlFileName = WinTempDir() + URLtoFile(address);
  // What an earlier control file left must not outlast this fetch, even if a check below rejects
  // the new one.
  FSignedControlFileSha256.clear();
  FAcceptedReleaseTime.reset();
  FMirrors.clear();
  // Nothing of a release is believed before its signature is.
  if (SignedReleases() && !ControlFileSignatureHolds(address)) {
    Report(msgInvalidSignature);
    return cfSignatureRejected;
  }
  if (SignedReleases() && !SignedReleaseIsCurrent(address)) return cfSignatureRejected;
  ReadMirrors(address);

  TControlFileIni ini = TControlFileIni::Open(PathFromUtf8(FControlFileName));
  TControlFileResult result = cfAccepted;
  // Unlike the checks above, a mismatch here does not return: the application fields are still
  // filled, and only the result tells of the rejection.
  if (SignatureCheck && ini.ReadText("update", "signature") != Signature) {
    Report(msgInvalidSignature);
    result = cfSignatureRejected;
  }
  FAppClose = ini.ReadFlag(kApplication, "appupdate", false);
  FAppName = ExpandPrefixes(ini.ReadText(kApplication, "appname"));
  FAppParam = ini.ReadText(kApplication, "appparam");
  FAppParamQuoting.reset();
  if (FAppName.empty()) FAppClose = false;
  if (OnSetAppParams) OnSetAppParams(*this, FAppParam);
  // Comes after the event, so parameters the handler emptied also become a single space.
  if (FAppParam.empty()) FAppParam = " ";
  FAppComps = ExpandPrefixes(ini.ReadText(kApplication, "appcomps"));
  FSilentRestart = ini.ReadFlag(kApplication, "silentrestart", false);
  return result;
}

TDateTime TUpdateEngine::ControlDateTime(const std::string& date, const std::string& time) const {
  return ::ControlDateTime(date, time, ControlDateForm(*this));
}

// The leading :: picks the free function; without it this method would call itself without end.
std::string TUpdateEngine::ExpandLineBreaks(const std::string& text) { return ::ExpandLineBreaks(text); }
