#pragma once
#include <QString>
#include <QWidget>
#include <functional>
#include <string>

#include "app/MainWindowView.h"
#include "app/My_VersionUpdating.h"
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

// What the window asks of the desktop; each defaults to the real thing and can
// be replaced where a test cannot drive the real one.
struct TDesktopHooks {
  std::function<void(QWidget* owner, const QString& text)> show_message;
  std::function<bool(QWidget* owner, QString& folder, const QString& title)> browse_for_folder;
};

// The real ones: a plain message box and the folder dialog.
TDesktopHooks DesktopHooks();

// The window in Qt: its controls laid out, their events handed to the
// window's behaviour `form`, and what the behaviour shows put on them.
class TQtMainWindow : public QWidget, public TMainWindowView {
  Q_OBJECT

  // Before the behaviour, which shows the engine's windows through it.
  TQtEngineUI engine_ui_;

 public:
  explicit TQtMainWindow(QWidget* parent = nullptr);
  ~TQtMainWindow() override;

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

  TForm1 form;
  TDesktopHooks hooks;

  QString StatusLine() const;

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
  QLineEdit* EditOf(TFolderField field) const;

  std::string FolderText(TFolderField field) const override;
  void SetFolderText(TFolderField field, const std::string& text) override;
  void SetStatusLine(const std::string& text, const std::string& hover_text) override;
  void SetProgress(int percent) override;
  void AddListItem(const std::string& name) override;
  void SetStartButton(const std::string& caption, bool enabled) override;
  void SetTitle(const std::string& title) override;
  void SetCursor(TCursorShape shape) override;
  void PumpMessages() override;
  void ShowMessage(const std::string& text, bool over_window) override;
  bool BrowseForFolder(std::string& folder) override;
  void ReportError(const std::string& text) override;
  void EndProgram() override;
  void RunEnded(const std::string& outcome) override;
};
