// The status channel, the log and the small notifications around a transfer.
#include <ctime>

#include "engine/Log.h"
#include "engine/SecretMasking.h"
#include "engine/StatusLogLine.h"
#include "engine/StatusMessages.h"
#include "engine/UpdateEngine.h"
#include "platform/PathRoutines.h"

namespace {

// A path without a delimiter comes back whole, and one that ends in a delimiter gives an empty
// name.
std::string FileNamePart(const std::string& path) {
  size_t slash = LastPathDelimiter(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // The reentrant form fills this function's own struct, so a worker and the main thread can log
  // at once.
  localtime_r(&now, &local);
  return local;
}

}  // namespace

void TUpdateEngine::SetLogFileName(const std::string& Name) {
  FLogFileName = Name;
  SetProcessLogFileName(Name);
}

// Does not test Logging, which gates only the log line written by DoStatus.
void TUpdateEngine::AddToLog(const std::string& s) {
  AppendLogLine(MaskSecrets(s, {Password, ProxyPassword}));
}

void TUpdateEngine::DoStatus(TStatusMessage MsgID, const std::string& Param, TStatusKind StatusCode,
                             int ErrCode) {
  std::string text = MaskSecrets(FormatStatusMessage(MsgID, Param), {Password, ProxyPassword});
  if (Logging)
    AppendLogLine(StatusLogLine(LocalNow(), UserLogSeparators(), MsgID, text, StatusCode, ErrCode));
  if (OnStatus) OnStatus(*this, text, StatusCode, ErrCode);
}

void TUpdateEngine::Report(TStatusMessage MsgID, const std::string& Param) {
  const TStatusCodes codes = StatusCodesOf(MsgID);
  DoStatus(MsgID, Param, codes.StatusCode, codes.ErrCode);
}

void TUpdateEngine::DoFileProgress(const std::string& FileName, int Pos, int Size) {
  if (FProgressForm) {
    FProgressForm->SetBar(0, Size, Pos);
    FProgressForm->SetLabel(FormatStatusMessage(msgDownloading, FileNamePart(FileName)));
    FProgressForm->SetCaption(FormatStatusMessage(msgDownloadingCaption, ""));
  }
  if (OnFileProgress) OnFileProgress(*this, FileName, Pos, Size);
}

void TUpdateEngine::DoProgressCancel(bool& Cancel) {
  if (OnProgressCancel) OnProgressCancel(*this, Cancel);
  if (Cancel) Report(msgUpdateCancelled);
}

void TUpdateEngine::DoSetAppParamBefore(std::string& AppParams) {
  if (OnSetAppParamBefore) OnSetAppParamBefore(*this, AppParams);
}

void TUpdateEngine::DoSetAppParamAfter(std::string& AppParams) {
  if (OnSetAppParamAfter) OnSetAppParamAfter(*this, AppParams);
}

// ReceiveFile calls this before it unpacks, so the handler gets the file as it was downloaded.
void TUpdateEngine::CustomProcess(const std::string& fn) {
  if (OnFileDownloaded) OnFileDownloaded(*this, fn);
}
