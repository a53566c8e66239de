#pragma once
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/LicenceRefusalWatch.h"
#include "app/MainWindowView.h"
#include "app/PackageInstall.h"
#include "app/RunEndWatch.h"
#include "app/RunOutcome.h"
#include "app/UpdateFolders.h"
#include "engine/DisplayPace.h"
#include "engine/UpdateEngine.h"
#include "suite/StartAnAppU.h"

// Program-wide name of the library that is never installed from a package.
extern std::string OccasionalDllName;

// What the window asks of the system besides its view; each defaults to the
// real thing and can be replaced where a test cannot use the real one.
struct TFormHooks {
  std::function<bool(const std::string& file, const std::string& working_folder,
                     const std::string& parameters)>
      start_program = StartProgram;
  // The clock the window paces its drawing by.
  std::function<TDisplayPace::Clock::time_point()> now = TDisplayPace::Clock::now;
};

// The updater's one window, whatever toolkit shows it: the two target folders,
// the update run, the engine's handlers and what the controls show. Its view
// calls the handlers; the update run and the engine's handlers are in
// WindowUpdateRun.cpp.
class TForm1 {
 public:
  // `view` and `engine_ui` outlive the window; neither is used before FormCreate.
  TForm1(TMainWindowView& view, TEngineUI& engine_ui);
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

 private:
  TMainWindowView& view_;
  // Before the engine, which shows its windows through it while it lives.
  TLicenceRefusalWatch engine_ui_;

 public:
  TUpdateEngine UpdateEngine4;

  bool downloads_succeeded = false;
  bool unzip_succeeded = false;
  std::string docs_folder;
  std::string app_folder;

  TFormHooks hooks;

  void FormCreate(TControl Sender);
  void FormDestroy(TControl Sender);
  void FormShow(TControl Sender);
  void SpeedButtonProgsClick(TControl Sender);
  void ButtonStartClick(TControl Sender);
  void ButtonStopClick(TControl Sender);

  void UpdateEngine4BeforeFileDownload(TUpdateEngine& Sender, int FileIdx, const std::string& FileDescription,
                                       std::string& URL);
  void UpdateEngine4FileProgress(TUpdateEngine& Sender, const std::string& FileName, int Pos, int Size);
  void UpdateEngine4FileDownloaded(TUpdateEngine& Sender, const std::string& FileName);
  void UpdateEngine4Status(TUpdateEngine& Sender, const std::string& StatusStr, int StatusCode, int ErrCode);
  void UpdateEngine4Success(TUpdateEngine& Sender);
  // Not one of the specified handlers: the release's files must fit before any is fetched.
  void UpdateEngine4BeforeDownloads(TUpdateEngine& Sender, bool& Allow);

  // Installs one downloaded package archive into the two folders; the number of files written.
  int UnzipArchive(const std::string& path);

  const std::string& StatusLine() const { return status_line_; }
  // How the last run ended; kFailed before the first run has ended, and for a
  // run that an error ended.
  TRunOutcome LastOutcome() const { return last_outcome_; }

 private:
  void SetUpUpdateEngine();
  TPackageTargets PackageTargets();
  void SetStatusLine(const std::string& text);
  void SetStartButton(const std::string& caption, bool enabled);
  void RunOnce();
  std::vector<TFolderToWrite> FoldersToWrite() const;
  bool FoldersCanTakeTheUpdate();
  std::string UpdateOutcome(int total);
  std::string KeptReleaseText() const;
  void EndRunByError(std::exception_ptr error);
  bool CheckForNewVersion();
  int InstallDownloadedArchives(const std::string& download_folder);
  void ShowPendingProgress();

  // What the window shows that its rules read back.
  std::string status_line_;
  std::vector<std::string> list_;
  std::string start_caption_ = "Check";

  bool run_in_progress_ = false;
  // The bar follows the engine's progress at the display's pace: the latest
  // percentage not yet drawn waits here.
  TDisplayPace progress_pace_{[this] { return hooks.now(); }};
  std::optional<int> pending_progress_;
  TRunOutcomeWatch outcome_watch_;
  TRunOutcome last_outcome_ = TRunOutcome::kFailed;
  TRunEndWatch run_end_;
  // The last run left the installation as the server has it (or another updater is at it).
  bool up_to_date_ = false;
  // Why the release's files would not fit; empty when they do.
  std::string space_problem_;
  // What the check at the start of a run has seen of the engine.
  struct TCheckWatch {
    bool active = false;
    bool control_file_arrived = false;
    bool error_shown = false;
    std::string first_failure;  // the first report of a refusal, a failed connection or a missing file
  } check_;
};
