// The window's update run: the check, the engine's update, the unpacking of
// the downloaded package archives and the outcome in the status line; the
// Stop button and the five handlers through which the window follows the engine.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/DownloadFolder.h"
#include "app/My_VersionUpdating.h"
#include "app/PackageInstall.h"
#include "app/UpdateFolders.h"
#include "engine/FailureCauses.h"
#include "engine/InstallationLock.h"
#include "engine/ReleaseMetadata.h"
#include "engine/SecretMasking.h"
#include "engine/StatusMessages.h"
#include "engine/UserDateForms.h"
#include "engine/delta/DeltaOffer.h"
#include "platform/FileIO.h"
#include "platform/PathRoutines.h"
#include "platform/PrivateTempFolder.h"
#include "suite/ProgramSettings.h"
#include "suite/SuiteLocations.h"

std::string OccasionalDllName;

namespace {

const std::string kDone = "Done";

// Holds a flag up for as long as a step lasts, also when the step throws.
class TRaisedFlag {
 public:
  explicit TRaisedFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~TRaisedFlag() { flag_ = false; }
  TRaisedFlag(const TRaisedFlag&) = delete;
  TRaisedFlag& operator=(const TRaisedFlag&) = delete;

 private:
  bool& flag_;
};

// A click on "Done" ends the program, but only once the run that the same
// click performs is over, whichever way it ends: asking while the run pumps
// messages would end the loops of the dialogs the run may still show.
class TEndWhenRunIsOver {
 public:
  TEndWhenRunIsOver(TMainWindowView& view, bool wanted) : view_(view), wanted_(wanted) {}
  ~TEndWhenRunIsOver() {
    if (wanted_) view_.EndProgram();
  }
  TEndWhenRunIsOver(const TEndWhenRunIsOver&) = delete;
  TEndWhenRunIsOver& operator=(const TEndWhenRunIsOver&) = delete;

 private:
  TMainWindowView& view_;
  bool wanted_;
};

std::string ShortDate(double day_number) { return FormatUserShortDate(day_number); }

std::string LastPathComponent(const std::string& path) {
  const size_t delimiter = LastPathDelimiter(path);
  return delimiter == std::string::npos ? path : path.substr(delimiter + 1);
}

// The kinds of report that, without an error number, say why a check could
// not read the control file: plain log lines (a refused login, a cancel),
// system errors (a session that cannot be opened) and files not found.
constexpr TStatusKind kLastFailureKind = skNotFound;

}  // namespace

void TForm1::SetUpUpdateEngine() {
  TUpdateEngine& e = UpdateEngine4;
  e.Agent = "TUpdateEngine";
  e.Authenticate = waAuto;
  e.DateFormat = "dd/mm/yyyy";
  e.DateSeparator = '/';
  e.SetLogFileName("WUPDATE.LOG");
  e.Port = 22;
  e.PostUpdateInfo.Enabled = false;
  e.Signature = "UpdateEngine";
  e.TempDirectory = ".";
  e.TimeFormat = "hh:nn";
  e.TimeSeparator = ':';
  e.UpdateUpdate = wuuSilent;
  e.UserID = ProgramSettings().update_account;
  e.UI = &engine_ui_;
  // The packages are unpacked after the engine's run: the update is over only then.
  e.CallerFinishesUpdate = true;
  e.OnFileProgress = [this](TUpdateEngine& sender, const std::string& file, int pos, int size) {
    UpdateEngine4FileProgress(sender, file, pos, size);
  };
  e.OnFileDownloaded = [this](TUpdateEngine& sender, const std::string& file) {
    UpdateEngine4FileDownloaded(sender, file);
  };
  e.OnStatus = [this](TUpdateEngine& sender, const std::string& text, int status, int error) {
    UpdateEngine4Status(sender, text, status, error);
  };
  e.OnBeforeFileDownload = [this](TUpdateEngine& sender, int index, const std::string& description,
                                  std::string& url) {
    UpdateEngine4BeforeFileDownload(sender, index, description, url);
  };
  e.OnSuccess = [this](TUpdateEngine& sender) { UpdateEngine4Success(sender); };
  e.OnBeforeDownloads = [this](TUpdateEngine& sender, bool& allow) {
    UpdateEngine4BeforeDownloads(sender, allow);
  };
  // A package's delta is used only when the installed files are those it was made against.
  e.OnDeltaBase = [this](TUpdateEngine&, const std::string& name, std::string& path) {
    path = InstalledPackageFile(name, PackageTargets());
  };
}

void TForm1::FormShow(TControl) { ButtonStartClick(TControl::Form1); }

void TForm1::ButtonStopClick(TControl) { UpdateEngine4.Cancel(); }

void TForm1::ButtonStartClick(TControl) {
  // The check pumps messages while this button is still enabled; a run inside
  // the run would share the engine's connection and control file.
  if (run_in_progress_) return;
  TRaisedFlag in_progress(run_in_progress_);
  TEndWhenRunIsOver end_after(view_, start_caption_ == kDone);
  last_outcome_ = TRunOutcome::kFailed;
  outcome_watch_.Start();
  try {
    RunOnce();
  } catch (...) {
    EndRunByError(std::current_exception());
  }
}

void TForm1::RunOnce() {
  run_end_.Start();
  engine_ui_.licence_refused = false;
  up_to_date_ = false;
  space_problem_.clear();
  // Another updater at work on this installation downloads into the same
  // names: this run leaves everything to it.
  const std::optional<TFileLock> installation = HoldInstallation(app_folder);
  if (!installation) {
    SetStatusLine("An update of this installation is already running");
    up_to_date_ = true;  // or soon: the other updater is at work on it
    view_.RunEnded(StatusLine());
    return;
  }
  OccasionalDllName = OccasionalDllFileName();
  // An update cut off before its end is put back first, or completed.
  UpdateEngine4.ManifestFolder = docs_folder;
  UpdateEngine4.RecoverInterruptedUpdate();
  if (!CheckForNewVersion()) {
    view_.RunEnded(StatusLine());
    return;
  }
  if (!FoldersCanTakeTheUpdate()) {
    view_.RunEnded(StatusLine());
    return;
  }

  view_.SetCursor(TCursorShape::Hourglass);
  SetStartButton(start_caption_, false);
  const std::string new_date = ShortDate(UpdateEngine4.NewVersionDate());
  view_.SetTitle("Korvel Tools updating to " + new_date);
  SetStatusLine("new version: " + new_date + " (now: " + ShortDate(UpdateEngine4.CurVersionDate()) + ")");
  UpdateEngine4.ForceUpdate = true;
  int total = 0;
  downloads_succeeded = false;
  // Reset with the downloads' flag: a run that an error ends never counts as installed.
  unzip_succeeded = false;
  const std::string download_folder = DownloadFolder();
  RemoveZipArchives(download_folder);

  UpdateEngine4.ManifestFolder = docs_folder;
  UpdateEngine4.DoUpdate();
  ShowPendingProgress();

  unzip_succeeded = true;
  SetStatusLine("unzipping");
  if (downloads_succeeded) total = InstallDownloadedArchives(download_folder);
  if (downloads_succeeded && unzip_succeeded)
    UpdateEngine4.UpdateFinished();
  else
    UpdateEngine4.RollBackUpdate();

  view_.SetCursor(TCursorShape::Default);
  SetStartButton(kDone, true);
  view_.SetProgress(0);
  SetStatusLine(UpdateOutcome(total));
  up_to_date_ = downloads_succeeded && unzip_succeeded;
  last_outcome_ = up_to_date_ ? TRunOutcome::kUpdated : outcome_watch_.Unfinished(UpdateEngine4.Cancelled());
  view_.RunEnded(StatusLine());
}

// A release half installed (its programs without its data) is worse than
// none: a folder it cannot write ends the run before anything is fetched.
bool TForm1::FoldersCanTakeTheUpdate() {
  const std::string problem = FolderProblem(FoldersToWrite());
  if (problem.empty()) return true;
  view_.SetProgress(0);
  SetStatusLine(problem);
  return false;
}

// What the status line says once the engine's update and the unpacking are over.
std::string TForm1::UpdateOutcome(int total) {
  if (!space_problem_.empty()) return space_problem_;
  if (!downloads_succeeded)
    return run_end_.UnfinishedOutcome({UpdateEngine4.Cancelled(), engine_ui_.licence_refused}) +
           KeptReleaseText();
  if (!unzip_succeeded) return "problem extracting the download" + KeptReleaseText();
  // A release that mirrors served says so: the host named in KVUpdate.ini did not.
  const std::string mirrors = run_end_.MirrorHosts();
  return "No problems. " + std::to_string(total) + " updated today" +
         (mirrors.empty() ? "" : " (served by " + mirrors + ")");
}

// A failed update that had placed files put the previous release back whole.
std::string TForm1::KeptReleaseText() const {
  const std::optional<std::string>& kept = UpdateEngine4.KeptRelease();
  return kept ? "; the update failed; " + *kept + " was kept" : std::string();
}

// The folders the update writes: the two it installs into and the one it downloads into.
std::vector<TFolderToWrite> TForm1::FoldersToWrite() const {
  return {{"program folder", app_folder, "choose it with the button beside it"},
          {"settings and data folder", docs_folder, "choose it with the button beside it"},
          {"temporary folder", PrivateTempFolder(), "set TMPDIR to a folder that can be written"}};
}

// A step that failed with an error ends the run as any other end does: the
// window is usable again, the status line says what failed and why, and the
// error's box follows once the window is in order. Nothing counts as
// installed, so closing the window starts no program.
void TForm1::EndRunByError(std::exception_ptr error) {
  unzip_succeeded = false;
  try {
    UpdateEngine4.RollBackUpdate();
  } catch (const std::exception&) {
    // the first error is the one to show; the next start puts the release back
  }
  std::string what = "Unknown error.";
  TFailureCause cause = TFailureCause::fcNone;
  try {
    std::rethrow_exception(error);
  } catch (const std::system_error& e) {
    what = e.what();
    cause = CauseOfFileError(e.code());
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  const std::string sentence = FailureCauseSentence(cause);
  view_.SetCursor(TCursorShape::Default);
  SetStartButton(start_caption_, true);
  pending_progress_.reset();
  view_.SetProgress(0);
  const std::string prefix = sentence.empty() ? "" : sentence + " ";
  SetStatusLine(prefix + "The update stopped: " + what + KeptReleaseText());
  view_.RunEnded(StatusLine());
  view_.ReportError(sentence.empty() ? what : what + "\n\n" + sentence);
}

// Whether the server announces a newer release. A check that could not read
// the control file leaves the report of why in the status line: "no update
// needed" would show a failure as success.
bool TForm1::CheckForNewVersion() {
  check_ = {};
  bool found = false;
  {
    TRaisedFlag active(check_.active);
    found = UpdateEngine4.NewVersionAvailable(false);
  }
  ShowPendingProgress();
  if (found) return true;
  last_outcome_ = outcome_watch_.Unfinished(UpdateEngine4.Cancelled());
  if (check_.error_shown || !check_.control_file_arrived) {
    // The bar of a fetch that failed says nothing any more.
    view_.SetProgress(0);
    if (!check_.error_shown && !check_.first_failure.empty()) SetStatusLine(check_.first_failure);
    return false;
  }
  SetStatusLine("no update needed");
  up_to_date_ = true;
  last_outcome_ = TRunOutcome::kNothingToDo;
  return false;
}

// Each listed file found in the download folder is a package archive to
// install; the bar falls from 100 towards 100 / n. All of them are placed
// together at the end. Returns the files installed.
int TForm1::InstallDownloadedArchives(const std::string& download_folder) {
  TPackageBatch packages(PackageTargets().before_placing);
  const auto pump = [this] { engine_ui_.PumpMessages(); };
  int total = 0;
  try {
    total = packages.InstallAndPlace([&] {
      int sum = 0;
      const int n = int(list_.size());
      for (int i = 0; i < n; ++i) {
        // One step a package, few enough to show each.
        view_.SetProgress((n - i) * 100 / n);
        view_.PumpMessages();
        const std::string path = download_folder + list_[i];
        const std::string rebuilt = path + std::string(kRebuiltPackageSuffix);
        const std::optional<TFileInfo> rebuilt_info = PathInfo(rebuilt);
        const bool from_delta = rebuilt_info && rebuilt_info->kind == TFileKind::Folder;
        if (!from_delta && !IsRegularFile(path)) continue;
        const int installed = from_delta ? packages.InstallRebuilt(rebuilt, PackageTargets(), pump)
                                         : packages.Unzip(path, PackageTargets(), pump);
        if (installed == 0) unzip_succeeded = false;
        sum += installed;
      }
      return sum;
    });
  } catch (...) {
    // The error ends the run; closing the window must not start the program then.
    unzip_succeeded = false;
    throw;
  }
  return total;
}

void TForm1::UpdateEngine4BeforeFileDownload(TUpdateEngine& Sender, int, const std::string&,
                                             std::string& URL) {
  ShowPendingProgress();  // where the file before ended
  SetStatusLine(MaskSecrets(URL, {Sender.Password, Sender.ProxyPassword}));
}

// A size of 0 or less (a server that sends no length) leaves the bar as it is;
// more bytes than announced hold it at 100. A bar that moves redraws at once,
// so it moves at the display's pace; the engine pumps the messages itself.
void TForm1::UpdateEngine4FileProgress(TUpdateEngine&, const std::string&, int Pos, int Size) {
  if (Size > 0) pending_progress_ = int(std::clamp<int64_t>(int64_t(Pos) * 100 / Size, 0, 100));
  if (progress_pace_.Due()) ShowPendingProgress();
}

// Also before the next file and once the engine's step is over: the bar
// ends where a file or a step left it.
void TForm1::ShowPendingProgress() {
  if (pending_progress_) view_.SetProgress(*pending_progress_);
  pending_progress_.reset();
}

void TForm1::UpdateEngine4FileDownloaded(TUpdateEngine&, const std::string& FileName) {
  if (check_.active) check_.control_file_arrived = true;
  const std::string name = LastPathComponent(FileName);
  if (IsReleaseMetadata(name)) return;  // no package to list
  list_.push_back(name);
  view_.AddListItem(name);
}

// The window adds to a report the cause that it, or the report just before
// it, names: a file not found after the system error that says why.
void TForm1::UpdateEngine4Status(TUpdateEngine&, const std::string& StatusStr, int StatusCode, int ErrCode) {
  outcome_watch_.SeeReport(StatusStr, StatusCode, ErrCode);
  const TFailureCause cause = run_end_.See(StatusStr, StatusCode, ErrCode);
  const auto text = [&] {
    const std::string sentence = FailureCauseSentence(cause);
    // A report without a text of its own (a download cut short) is about the file in hand.
    const std::string& report = StatusStr.empty() ? run_end_.CurrentFile() : StatusStr;
    return (sentence.empty() ? sentence : sentence + ' ') + report + " (code " + std::to_string(StatusCode) +
           ") (error " + std::to_string(ErrCode) + ")";
  };
  if (check_.active) {
    if (ErrCode != 0)
      check_.error_shown = true;
    else if (StatusCode <= kLastFailureKind && check_.first_failure.empty())
      check_.first_failure = text();
  }
  if (ErrCode != 0) SetStatusLine(text());
}

void TForm1::UpdateEngine4Success(TUpdateEngine&) { downloads_succeeded = true; }

// Each file given a size needs it where it is fetched and where it is placed;
// a file moved within one file system needs it there once.
void TForm1::UpdateEngine4BeforeDownloads(TUpdateEngine& Sender, bool& Allow) {
  std::vector<TSpaceNeed> needs;
  const TFileList& files = Sender.FileList();
  for (int i = 0; i < files.Count(); ++i) {
    const TFileDescription& file = files[i];
    if (file.FileSize <= 0) continue;
    const std::string fetched_into = Sender.UseWinTempDir ? Sender.WinTempDir() : file.TargetDir;
    needs.push_back({fetched_into, uint64_t(file.FileSize)});
    if (!file.TargetDir.empty() && !SameFileSystem(fetched_into, file.TargetDir))
      needs.push_back({file.TargetDir, uint64_t(file.FileSize)});
  }
  space_problem_ = SpaceProblem(needs);
  if (!space_problem_.empty()) Allow = false;
}
