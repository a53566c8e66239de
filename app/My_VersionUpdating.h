#pragma once
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/RunEndWatch.h"
#include "app/RunOutcome.h"
#include "app/UpdateFolders.h"
#include "engine/DisplayPace.h"
#include "engine/FailureCauses.h"
#include "engine/UpdateEngine.h"
#include "engine/dialogs/QtEngineUI.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QToolButton;
class TLinkLabel;

// Program-wide name of the library that is never installed from a package.
extern std::string OccasionalDllName;

// What the window asks of the desktop; each defaults to the real thing and can be
// replaced where a test cannot drive the real one.
struct TFormHooks {
  std::function<void(QWidget* owner, const QString& text)> show_message;
  std::function<bool(QWidget* owner, QString& folder, const QString& title)> browse_for_folder;
  std::function<bool(const std::string& file, const std::string& working_folder,
                     const std::string& parameters)>
      start_program;
  // The clock the window paces its drawing by.
  std::function<TDisplayPace::Clock::time_point()> now = TDisplayPace::Clock::now;
};

// The real ones: message boxes, the folder dialog, the program start.
TFormHooks DesktopFormHooks();

// The engine's windows for this window; the licence is the one text whose
// refusal the engine does not report.
class TWindowEngineUI : public TQtEngineUI {
 public:
  bool ShowLicence(const TLicenceDialog& Dialog) override;
  bool licence_refused = false;
};

// The updater's one window: the two target folders, the run's progress, the
// downloaded files and the status line. Its update run and the engine's
// handlers are in WindowUpdateRun.cpp.
class TForm1 : public QWidget {
  Q_OBJECT

  // Before the engine, which shows its windows through it while it lives.
  TWindowEngineUI engine_ui_;

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  QGroupBox* GroupBoxMain;
  QLabel* Label3;
  QLineEdit* EditFolderKorvl;
  QToolButton* SpeedButtonProgs;
  QLabel* Label4;
  QLineEdit* EditFolderDocsKV;
  QToolButton* SpeedButtonNonProg;
  QPushButton* ButtonStart;
  QPushButton* ButtonStop;
  QLabel* Image1;
  TLinkLabel* LinkLabel2;
  QListWidget* ListBox1;
  QProgressBar* ProgressBar1;
  QStatusBar* StatusBar1;
  TUpdateEngine UpdateEngine4;

  bool downloads_succeeded = false;
  bool unzip_succeeded = false;
  std::string docs_folder;
  std::string app_folder;

  TFormHooks hooks;

  void FormCreate(QObject* sender);
  void FormDestroy(QObject* sender);
  void FormShow(QObject* sender);
  void SpeedButtonProgsClick(QObject* sender);
  void ButtonStartClick(QObject* sender);
  void ButtonStopClick(QObject* sender);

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

  QString StatusLine() const;
  void SetStatusLine(const QString& text);
  // How the last run ended; kFailed before the first run has ended, and for a
  // run that an error ended.
  TRunOutcome LastOutcome() const { return last_outcome_; }

 signals:
  // A run has ended, also one that an error ended, and its outcome is in the
  // status line.
  void RunFinished(const QString& outcome);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateControls();
  void CreateFolderGroup();
  void PlaceAlignedControls();
  void WireHandlers();
  void SetUpUpdateEngine();
  void RunOnce();
  std::vector<TFolderToWrite> FoldersToWrite() const;
  bool FoldersCanTakeTheUpdate();
  QString UpdateOutcome(int total);
  void EndRunByError(std::exception_ptr error);
  bool CheckForNewVersion();
  int InstallDownloadedArchives(const std::string& download_folder);
  void ShowPendingProgress();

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
    QString first_failure;  // the first report of a refusal, a failed connection or a missing file
  } check_;
};
