#pragma once
#include <QString>
#include <QWidget>
#include <functional>
#include <string>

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
};

// The real ones: message boxes, the folder dialog, the program start.
TFormHooks DesktopFormHooks();

// The updater's one window: the two target folders, the run's progress, the
// downloaded files and the status line.
class TForm1 : public QWidget {
  Q_OBJECT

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

  // Installs one downloaded package archive into the two folders; the number of files written.
  int UnzipArchive(const std::string& path);

  QString StatusLine() const;
  void SetStatusLine(const QString& text);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateControls();
  void CreateFolderGroup();
  void PlaceAlignedControls();
  void WireHandlers();
};
