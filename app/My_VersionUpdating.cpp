#include "app/My_VersionUpdating.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "app/LinkLabel.h"
#include "app/PackageInstall.h"
#include "app/TopLevelErrorReport.h"
#include "platform/PathRoutines.h"
#include "platform/ProcessInfo.h"
#include "suite/ProgramSettings.h"
#include "suite/StartAnAppU.h"
#include "suite/SuiteLocations.h"
#include "suite/WinGenOk.h"
#include "suite/folder_browsing.h"

namespace {

constexpr int kClientWidth = 564;
constexpr int kClientHeight = 404;
constexpr int kListBoxWidth = 211;
constexpr int kProgressBarHeight = 17;
constexpr int kStatusBarHeight = 30;
constexpr int kListItemHeight = 13;

// Tahoma 8 pt is 11 pixels high; where it is missing the desktop's sans-serif takes its place.
QFont WindowFont() {
  QFont font = QFontDatabase::families().contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive)
                   ? QFont(QStringLiteral("Tahoma"))
                   : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPixelSize(11);
  return font;
}

class TFixedHeightDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), kListItemHeight};
  }
};

// A group whose caption sits on its frame line, where the controls inside were placed
// around it; some desktop styles put it above the frame instead.
void PutCaptionOnFrame(QGroupBox* group) {
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows"))) {
    style->setParent(group);
    group->setStyle(style);
  }
}

// A label's caption must show whole also in a font wider than the one the layout was made for.
void PlaceLabel(QLabel* label, int left, int top, int width, int height) {
  label->setGeometry(left, top, width, height);
  label->resize(label->size().expandedTo(label->sizeHint()));
}

QLineEdit* FolderEdit(const char* name, const QRect& place, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  edit->setGeometry(place);
  return edit;
}

// A flat button showing a small folder picture.
QToolButton* FolderButton(const char* name, const QRect& place, const QString& glyph, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QLatin1String(name));
  button->setGeometry(place);
  button->setAutoRaise(true);
  button->setIcon(QIcon(glyph));
  button->setIconSize(QSize(16, 16));
  return button;
}

void ShowPlainMessage(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok,
                  owner);
  box.exec();
}

}  // namespace

TFormHooks DesktopFormHooks() {
  TFormHooks hooks;
  hooks.show_message = ShowPlainMessage;
  hooks.browse_for_folder = BrowseForFolder;
  hooks.start_program = StartProgram;
  return hooks;
}

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  Q_INIT_RESOURCE(KVUpdate);
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Korvel Update"));
  setFont(WindowFont());
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  resize(kClientWidth, kClientHeight);
  CreateControls();
  hooks = DesktopFormHooks();
  SetUpUpdateEngine();
  WireHandlers();
  RunReportingErrors([this] { FormCreate(this); });
}

TForm1::~TForm1() {
  RunReportingErrors([this] { FormDestroy(this); });
}

void TForm1::CreateControls() {
  CreateFolderGroup();

  ButtonStart = new QPushButton(QStringLiteral("Check"), this);
  ButtonStart->setObjectName(QStringLiteral("ButtonStart"));
  ButtonStart->setGeometry(262, 24, 75, 25);
  ButtonStop = new QPushButton(QStringLiteral("Stop"), this);
  ButtonStop->setObjectName(QStringLiteral("ButtonStop"));
  ButtonStop->setGeometry(262, 55, 75, 25);

  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(26, 152, 193, 191);
  Image1->setPixmap(QPixmap(QStringLiteral(":/resources/update_picture.png")));
  Image1->setScaledContents(true);

  const TProgramSettings& settings = ProgramSettings();
  LinkLabel2 = new TLinkLabel(this);
  LinkLabel2->setObjectName(QStringLiteral("LinkLabel2"));
  LinkLabel2->setGeometry(250, 217, 67, 32);
  LinkLabel2->SetLink(QStringLiteral("Facebook Group"),
                      QUrl(QString::fromStdString(settings.group_link_url)));
  LinkLabel2->setToolTip(QString::fromStdString(settings.hint_url));

  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  ListBox1->setItemDelegate(new TFixedHeightDelegate(ListBox1));
  ListBox1->setUniformItemSizes(true);

  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(50);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setStyleSheet(
      QStringLiteral("QProgressBar { background: white; border: 1px solid #a0a0a0; }"
                     "QProgressBar::chunk { background: #00a000; }"));

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  PlaceAlignedControls();
}

void TForm1::CreateFolderGroup() {
  GroupBoxMain = new QGroupBox(QStringLiteral("Download Folders && Settings"), this);
  GroupBoxMain->setObjectName(QStringLiteral("GroupBoxMain"));
  GroupBoxMain->setGeometry(8, 8, 248, 129);
  PutCaptionOnFrame(GroupBoxMain);

  Label3 = new QLabel(QStringLiteral("program"), GroupBoxMain);
  Label3->setObjectName(QStringLiteral("Label3"));
  PlaceLabel(Label3, 12, 16, 40, 13);
  EditFolderKorvl = FolderEdit("EditFolderKorvl", QRect(11, 32, 200, 21), GroupBoxMain);
  SpeedButtonProgs = FolderButton("SpeedButtonProgs", QRect(217, 32, 23, 22),
                                  QStringLiteral(":/resources/folder_program.png"), GroupBoxMain);

  Label4 = new QLabel(QStringLiteral("settings and data"), GroupBoxMain);
  Label4->setObjectName(QStringLiteral("Label4"));
  PlaceLabel(Label4, 12, 69, 84, 13);
  EditFolderDocsKV = FolderEdit("EditFolderDocsKV", QRect(12, 86, 199, 21), GroupBoxMain);
  SpeedButtonNonProg = FolderButton("SpeedButtonNonProg", QRect(217, 85, 23, 22),
                                    QStringLiteral(":/resources/folder_data.png"), GroupBoxMain);
}

// The list box, progress bar and status bar keep to the right and bottom edges.
void TForm1::PlaceAlignedControls() {
  const int w = width();
  const int h = height();
  StatusBar1->setGeometry(0, h - kStatusBarHeight, w, kStatusBarHeight);
  ProgressBar1->setGeometry(0, h - kStatusBarHeight - kProgressBarHeight, w, kProgressBarHeight);
  ListBox1->setGeometry(w - kListBoxWidth, 0, kListBoxWidth, h - kStatusBarHeight - kProgressBarHeight);
}

void TForm1::WireHandlers() {
  const auto wire = [this](QAbstractButton* button, void (TForm1::*handler)(QObject*)) {
    connect(button, &QAbstractButton::clicked, this,
            [this, button, handler] { RunReportingErrors([&] { (this->*handler)(button); }); });
  };
  wire(SpeedButtonProgs, &TForm1::SpeedButtonProgsClick);
  wire(SpeedButtonNonProg, &TForm1::SpeedButtonProgsClick);
  wire(ButtonStart, &TForm1::ButtonStartClick);
  wire(ButtonStop, &TForm1::ButtonStopClick);
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceAlignedControls();
}

// Queued, so that the window is on the screen while the run that FormShow starts goes on.
void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;
  QTimer::singleShot(0, this, [this] { RunReportingErrors([this] { FormShow(this); }); });
}

void TForm1::FormCreate(QObject*) {
  ConfigureUpdateEngine(UpdateEngine4);
  app_folder = OwnExecutableFolder();
  docs_folder = SettingsAndDataFolder();
  unzip_succeeded = false;
  downloads_succeeded = false;
  EditFolderDocsKV->setText(QString::fromStdString(docs_folder));
  EditFolderKorvl->setText(QString::fromStdString(app_folder));
  ProgressBar1->setValue(0);
}

void TForm1::FormDestroy(QObject*) {
  if (downloads_succeeded && unzip_succeeded) {
    // An empty folder stands for the root, as it always did, never for the current folder.
    hooks.start_program(WithTrailingDelimiter(app_folder.empty() ? "/" : app_folder) +
                            ComponentFileName(TSuiteComponent::Korvel),
                        app_folder, "");
    return;
  }
  // Only an update that did not complete calls for installing by hand.
  if (up_to_date_) return;
  // The window is going away: the hint gets a box of its own.
  hooks.show_message(nullptr, QStringLiteral("You may need to install from ") +
                                  QString::fromStdString(ProgramSettings().download_page_url));
}

void TForm1::SpeedButtonProgsClick(QObject* sender) {
  const bool data_pair = sender == SpeedButtonNonProg;
  QLineEdit* edit = data_pair ? EditFolderDocsKV : EditFolderKorvl;
  std::string& field = data_pair ? docs_folder : app_folder;
  QString folder = edit->text();
  if (!hooks.browse_for_folder(this, folder, QString())) return;
  edit->setText(folder);
  const std::string chosen = edit->text().toStdString();
  field = WithTrailingDelimiter(chosen.empty() ? "/" : chosen);  // the root, as at the end
  hooks.show_message(this, folder);
}

int TForm1::UnzipArchive(const std::string& path) {
  const TPackageTargets targets{app_folder, docs_folder, OccasionalDllName, OwnExecutableName()};
  return ::UnzipArchive(path, targets, [this] { engine_ui_.PumpMessages(); });
}

QString TForm1::StatusLine() const { return StatusBar1->currentMessage(); }

// The line is as wide as the window: a long reason and its hint show whole on hover.
void TForm1::SetStatusLine(const QString& text) {
  StatusBar1->showMessage(text);
  StatusBar1->setToolTip(text);
}
