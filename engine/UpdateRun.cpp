// The update run and the two queries that run a shortened form of it.
#include <cerrno>
#include <system_error>

#include "engine/MemoryStream.h"
#include "engine/ReleaseState.h"
#include "engine/UnfinishedUpdate.h"
#include "engine/UpdateEngine.h"
#include "platform/CurrentFolder.h"
#include "platform/ProcessInfo.h"

namespace {

// Relative paths of a control file resolve in the application's folder.
void MakeApplicationFolderCurrent() {
  const std::string folder = OwnExecutableFolder();
  if (!MakeCurrentFolder(folder))
    throw std::system_error(errno, std::generic_category(), "cannot change to the folder " + folder);
}

}  // namespace

// One run at a time per engine: a click pumped during a run must not start
// another on top of it.
class TUpdateEngine::TRunGuard {
 public:
  explicit TRunGuard(TUpdateEngine& engine) : engine_(engine), entered_(!engine.FRunning.exchange(true)) {}
  ~TRunGuard() {
    if (entered_) engine_.FRunning = false;
  }
  explicit operator bool() const { return entered_; }

 private:
  TUpdateEngine& engine_;
  bool entered_;
};

// After a successful StartConnection every way out passes StopConnection,
// also an exception, which then goes on to the caller.
class TUpdateEngine::TConnectionScope {
 public:
  explicit TConnectionScope(TUpdateEngine& engine) : engine_(engine) {}
  ~TConnectionScope() {
    if (open_) engine_.StopConnection();
  }
  int Stop() {
    open_ = false;
    return engine_.StopConnection();
  }

 private:
  TUpdateEngine& engine_;
  bool open_ = true;
};

bool TUpdateEngine::HaveConnection() const { return FHintConnect || UpdateType == fileUpdate; }

void TUpdateEngine::DoUpdate(bool InitPath) {
  TRunGuard run(*this);
  if (run) RunUpdate(InitPath);
}

// The run itself; a threaded run holds the guard from DoThreadUpdate to ThreadDone.
void TUpdateEngine::RunUpdate(bool InitPath) {
  FCancelled = false;
  FRefusedLogins = 0;
  FKeptRelease.reset();
  if (InitPath) MakeApplicationFolderCurrent();
  if (!ManifestFolder.empty()) RecoverInterruptedUpdate();
  Report(msgStartUpdate, FThreaded ? "Threaded update" : "Non threaded update");
  Report(msgOSVersion, GetOSVersion());
  Report(msgIEVersion, GetIEVersion());
  Report(msgCompiler, GetIDE());
  Report(msgInstalledIDEs, GetInstalledIDEs());
  FAppCompsIncluded = false;
  FFTPDirSet = false;
  FDownloadsArrived = false;
  FControlFileName.clear();
  Report(msgStartUpdateProcess, Version());

  if (StartConnection() != crConnected) return;
  TConnectionScope connection(*this);
  if (UpdateType == ftpUpdate && FTPConnect() == srFailure) Error();
  if (!FHintConnect && UpdateType != fileUpdate) return;
  if (GetControlFile() != cfAccepted) return;
  if (!ReleaseIsTheChecked()) {
    FAppClose = false;
    return;
  }
  if (!ForceUpdate && DoVersionCheck() == vrNoNewVersion) {
    FAppClose = false;
    return;
  }
  if (HandleActions() != srSuccess) return;
  if (!ShowTexts()) {
    FAppClose = false;
    return;
  }
  if (GetFileDetails() <= 0) {
    FAppClose = false;
    return;
  }
  int outcome = ProcessFileDetails();
  if (outcome == srSuccess && !DownloadsAllowed()) {
    FAppClose = false;
    outcome = srFailure;
  }
  if (outcome == srSuccess) {
    FHandedOver = false;
    MarkUpdateUnfinished(HandOverFolder(), URL, BackupFolder());
    BeginReleaseBackup();
    try {
      outcome = FetchFilesWithProgress();
    } catch (...) {
      RollBackUpdate();
      throw;
    }
    FDownloadsArrived = outcome == srSuccess;
    UpdateActions();
  }
  connection.Stop();
  const bool succeeded = outcome == srSuccess && !FCancelled;
  if (succeeded) DoSuccess();
  if (FThreaded) return;  // the rest follows in ThreadDone, on the main thread
  if (!succeeded) RollBackUpdate();
  if (AppNeedsRestart() && !FKeptRelease) DoRestart();
  if (succeeded && !CallerFinishesUpdate) UpdateFinished();
}

bool TUpdateEngine::DownloadsAllowed() {
  bool allow = true;
  if (OnBeforeDownloads) OnBeforeDownloads(*this, allow);
  return allow;
}

void TUpdateEngine::UpdateFinished() {
  // Only a release installed whole raises the mark that older ones are refused by.
  if (FAcceptedReleaseTime) WriteNewestRelease(ReleaseStatePlace, *FAcceptedReleaseTime);
  CommitRelease();
  if (FHandedOver)
    MarkUpdateHandedOver(HandOverFolder(), URL, BackupFolder());
  else
    RemoveUnfinishedUpdateMark(HandOverFolder());
}

// The what's-new and licence texts; false when one was refused. The licence
// is fetched after a refused what's-new text too, but not shown.
bool TUpdateEngine::ShowTexts() {
  int refusal = 0;
  if (auto whatsnew = GetWhatsNewStream()) refusal = ShowWhatsNew(*whatsnew);
  if (auto eula = GetEULAStream(); eula && refusal == 0) refusal = ShowEULA(*eula);
  return refusal == 0;
}

// The progress window lives while the files are fetched, and goes also when
// that throws.
int TUpdateEngine::FetchFilesWithProgress() {
  struct Window {
    TUpdateEngine& engine;
    ~Window() {
      if (!engine.FProgressForm) return;
      engine.FProgressForm->Hide();
      engine.FProgressForm.reset();
    }
  } window{*this};
  if (ShowDownloadProgress) FProgressForm = UserInterface().CreateProgressWindow();
  return GetFileUpdates();
}

bool TUpdateEngine::NewVersionAvailable(bool InitPath) {
  TRunGuard run(*this);
  if (!run) return false;
  if (InitPath) MakeApplicationFolderCurrent();
  FCancelled = false;
  FRefusedLogins = 0;
  if (StartConnection() != crConnected) return false;
  TConnectionScope connection(*this);
  if (UpdateType == ftpUpdate && FTPConnect() == srFailure) Error();
  bool result = false;
  FCheckedReleaseSha256.clear();
  if (HaveConnection() && GetControlFile() == cfAccepted) {
    const TVersionCheckResult check = DoVersionCheck();
    result = check != vrNoNewVersion;
    if (check == vrUnconditional) {
      if (GetFileDetails() > 0) ProcessFileDetails();
      result = FFileList.Count() > 0;
    }
    if (result) FCheckedReleaseSha256 = FSignedControlFileSha256;
    if (result && OnDownloadedWhatsNew) {
      if (auto list = GetWhatsNew()) {
        int res = 1;
        OnDownloadedWhatsNew(*this, *list, res);
      }
    }
  }
  std::shared_ptr<TInternetSession> session = FHint;
  connection.Stop();
  if (session) {
    FCheckSession = std::move(session);
    FCheckSessionOptions = SessionOptions();
  }
  return result;
}

std::unique_ptr<TStringList> TUpdateEngine::NewWhatsNew(bool showdialog) {
  TRunGuard run(*this);
  if (!run) return nullptr;
  if (StartConnection() != crConnected) return nullptr;
  TConnectionScope connection(*this);
  if (UpdateType == ftpUpdate && FTPConnect() == srFailure) Error();
  std::unique_ptr<TStringList> list;
  if (HaveConnection() && GetControlFile() == cfAccepted && DoVersionCheck() != vrNoNewVersion) {
    std::unique_ptr<TMemoryStream> stream = GetWhatsNewStream();
    if (stream && stream->Size() > 0) {
      if (!IsRichText(*stream)) {
        list = std::make_unique<TStringList>(TextToLines(stream->Bytes()));
        if (OnDownloadedWhatsNew && !showdialog) {
          int res = 1;
          OnDownloadedWhatsNew(*this, *list, res);
        }
        // The dialog shows what the handler left.
        stream->Clear();
        for (const std::string& line : *list) stream->Write(line + "\r\n");
        stream->Seek(0);
      }
      if (showdialog) ShowWhatsNew(*stream);
    }
  }
  connection.Stop();
  return list;
}

void TUpdateEngine::DoSuccess() {
  if (OnSuccess) OnSuccess(*this);
}
