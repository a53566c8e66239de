/*
 * Builds the Qt window and serves as the view that TForm1 drives. Button clicks and the window's
 * showing reach the form's handlers through RunReportingErrors; the form answers through the view
 * methods, which convert between std::string and QString and update the widgets. Message boxes and
 * the folder dialog go through the replaceable functions in hooks.
 */
#include "app/qt/MainWindow.h"

#include <QApplication>
#include <QCursor>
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
#include <string>

#include "app/WindowLayout.h"
#include "app/qt/LinkLabel.h"
#include "app/qt/TopLevelErrorReport.h"
#include "suite/ProgramSettings.h"
#include "suite/folder_browsing.h"

namespace {

// Tahoma 8 pt is 11 pixels high; where it is missing the desktop's sans-serif takes its place.
QFont WindowFont() {
  QFont font = QFontDatabase::families().contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive)
                   ? QFont(QStringLiteral("Tahoma"))
                   : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  // Sized in pixels, as the controls are placed, so that the text keeps its proportion to them
  // whatever the screen's dpi.
  font.setPixelSize(11);
  return font;
}

// Fixes a row's height at kListItemHeight whatever the font asks for; the width stays the one Qt
// computes.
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
  // A style that cannot be created leaves the group with the desktop's own. setStyle takes no
  // ownership, so the group is made the style's parent and deletes it.
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows"))) {
    style->setParent(group);
    group->setStyle(style);
  }
}

// A label's caption must show whole also in a font wider than the one the layout was made for.
void PlaceLabel(QLabel* label, int left, int top, int width, int height) {
  label->setGeometry(left, top, width, height);
  // expandedTo takes the larger value in each direction: a 40 by 13 label whose text needs 46 by
  // 12 becomes 46 by 13.
  label->resize(label->size().expandedTo(label->sizeHint()));
}

// The place is relative to the parent, which also owns the edit and deletes it.
QLineEdit* FolderEdit(const char* name, const QRect& place, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  edit->setGeometry(place);
  return edit;
}

// The pictures are PNGs of our own: named so, they are read without asking every
// image plug-in whether it knows them, which loads each plug-in's libraries.
QPixmap Picture(const QString& name) { return QPixmap(name, "PNG"); }

// A flat button showing a small folder picture.
QToolButton* FolderButton(const char* name, const QRect& place, const QString& glyph, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QLatin1String(name));
  button->setGeometry(place);
  button->setAutoRaise(true);
  button->setIcon(QIcon(Picture(glyph)));
  button->setIconSize(QSize(16, 16));
  return button;
}

void ShowPlainMessage(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok,
                  owner);
  // exec runs its own event loop until the box is closed, so timers still fire meanwhile;
  // TEndOnSignal relies on that to close a box nobody answers.
  box.exec();
}

}  // namespace

TDesktopHooks DesktopHooks() { return {ShowPlainMessage, ::BrowseForFolder}; }

// The form is given this window as its view before any control exists, so a view method must not
// be called until CreateControls has run; FormCreate therefore comes last.
TQtMainWindow::TQtMainWindow(QWidget* parent) : QWidget(parent), form(*this, engine_ui_) {
  // Registers the compiled-in resources explicitly, which Qt needs when they are linked from a
  // static library. It must precede CreateControls, which loads the pictures.
  Q_INIT_RESOURCE(KVUpdate);
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Korvel Update"));
  setFont(WindowFont());
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  // Comes before CreateControls, whose last step reads the window's width and height. Qt holds
  // back the resize event of a hidden widget until it is shown, so resizeEvent does not meet
  // missing controls here.
  resize(kClientWidth, kClientHeight);
  CreateControls();
  hooks = DesktopHooks();
  WireHandlers();
  RunReportingErrors([this] { form.FormCreate(TControl::Form1); });
}

TQtMainWindow::~TQtMainWindow() {
  // The folder edits can still be read here, since QWidget's destructor deletes the child widgets
  // only after this body. An exception that escaped a destructor would terminate the program.
  RunReportingErrors([this] { form.FormDestroy(TControl::Form1); });
}

// Each widget gets a parent that deletes it, so the member pointers own nothing.
void TQtMainWindow::CreateControls() {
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
  Image1->setPixmap(Picture(QStringLiteral(":/resources/update_picture.png")));
  // Stretches the picture to the label's 193 by 191 pixels, without keeping its proportions.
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
  // The view does not take ownership of a delegate; the list box deletes this one as its parent.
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
  // Must follow the creation of the list box and both bars, which it places.
  PlaceAlignedControls();
}

void TQtMainWindow::CreateFolderGroup() {
  // The doubled ampersand shows as one; a single one would mark a shortcut key.
  GroupBoxMain = new QGroupBox(QStringLiteral("Download Folders && Settings"), this);
  GroupBoxMain->setObjectName(QStringLiteral("GroupBoxMain"));
  GroupBoxMain->setGeometry(8, 8, 248, 129);
  PutCaptionOnFrame(GroupBoxMain);

  Label3 = new QLabel(QStringLiteral("program"), GroupBoxMain);
  Label3->setObjectName(QStringLiteral("Label3"));
  PlaceLabel(Label3, 12, 16, 40, 13);
  // Places in the group count from its corner: with the group at 8, 8 this edit starts at 19, 40
  // in the window.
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
void TQtMainWindow::PlaceAlignedControls() {
  // At 564 by 404 the status bar starts at 404 - 30 = 374 and the progress bar at 374 - 17 = 357;
  // the list box starts at 564 - 211 = 353 across and is 357 high.
  const int w = width();
  const int h = height();
  StatusBar1->setGeometry(0, h - kStatusBarHeight, w, kStatusBarHeight);
  ProgressBar1->setGeometry(0, h - kStatusBarHeight - kProgressBarHeight, w, kProgressBarHeight);
  ListBox1->setGeometry(w - kListBoxWidth, 0, kListBoxWidth, h - kStatusBarHeight - kProgressBarHeight);
}

void TQtMainWindow::WireHandlers() {
  // An exception must not pass through Qt's event loop, so the handler runs inside
  // RunReportingErrors. Both folder buttons share one handler, which can tell them apart only by
  // sender.
  const auto wire = [this](QAbstractButton* button, void (TForm1::*handler)(TControl), TControl sender) {
    connect(button, &QAbstractButton::clicked, this,
            [this, handler, sender] { RunReportingErrors([&] { (form.*handler)(sender); }); });
  };
  wire(SpeedButtonProgs, &TForm1::SpeedButtonProgsClick, TControl::SpeedButtonProgs);
  wire(SpeedButtonNonProg, &TForm1::SpeedButtonProgsClick, TControl::SpeedButtonNonProg);
  wire(ButtonStart, &TForm1::ButtonStartClick, TControl::ButtonStart);
  wire(ButtonStop, &TForm1::ButtonStopClick, TControl::ButtonStop);
}

void TQtMainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceAlignedControls();
}

// Queued, so that the window is on the screen while the run that FormShow starts goes on.
void TQtMainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A spontaneous show comes from the window system, as when a minimised window is restored, and
  // must not start another run.
  if (event->spontaneous()) return;
  // With the window as the timer's context, the call is dropped if the window is destroyed first.
  QTimer::singleShot(0, this, [this] { RunReportingErrors([this] { form.FormShow(TControl::Form1); }); });
}

QString TQtMainWindow::StatusLine() const { return StatusBar1->currentMessage(); }

QLineEdit* TQtMainWindow::EditOf(TFolderField field) const {
  // Any field other than SettingsAndData, also one added later, gets the program folder's edit.
  return field == TFolderField::SettingsAndData ? EditFolderDocsKV : EditFolderKorvl;
}

std::string TQtMainWindow::FolderText(TFolderField field) const {
  return EditOf(field)->text().toStdString();
}

void TQtMainWindow::SetFolderText(TFolderField field, const std::string& text) {
  EditOf(field)->setText(QString::fromStdString(text));
}

void TQtMainWindow::SetStatusLine(const std::string& text, const std::string& hover_text) {
  // Without a timeout the message stays until the next one replaces it. The tooltip is replaced
  // each time too, so an old hover text never outlives its message.
  StatusBar1->showMessage(QString::fromStdString(text));
  StatusBar1->setToolTip(QString::fromStdString(hover_text));
}

// QProgressBar ignores a value outside its range of 0 to 100 and stays as it was.
void TQtMainWindow::SetProgress(int percent) { ProgressBar1->setValue(percent); }

void TQtMainWindow::AddListItem(const std::string& name) { ListBox1->addItem(QString::fromStdString(name)); }

// Only displays the state: ButtonStartClick decides by the form's start_caption_, not by the
// button's text.
void TQtMainWindow::SetStartButton(const std::string& caption, bool enabled) {
  ButtonStart->setText(QString::fromStdString(caption));
  ButtonStart->setEnabled(enabled);
}

void TQtMainWindow::SetTitle(const std::string& title) { setWindowTitle(QString::fromStdString(title)); }

// The application's override cursor is a stack: one level stands for the screen's one cursor.
void TQtMainWindow::SetCursor(TCursorShape shape) {
  // Two hourglass calls in a row leave one level, as the second only changes the top; Default then
  // empties the whole stack.
  if (shape == TCursorShape::Default) {
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  } else if (QApplication::overrideCursor()) {
    QApplication::changeOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
}

// A click handled here runs its handler inside the caller. That lets Stop work during a run, and
// is why ButtonStartClick guards itself with run_in_progress_.
void TQtMainWindow::PumpMessages() { QCoreApplication::processEvents(); }

void TQtMainWindow::ShowMessage(const std::string& text, bool over_window) {
  hooks.show_message(over_window ? this : nullptr, QString::fromStdString(text));
}

bool TQtMainWindow::BrowseForFolder(std::string& folder) {
  QString chosen = QString::fromStdString(folder);
  // The folder is the dialog's starting choice and its result; a false return leaves it unchanged.
  if (!hooks.browse_for_folder(this, chosen, QString())) return false;
  folder = chosen.toStdString();
  return true;
}

void TQtMainWindow::ReportError(const std::string& text) {
  ReportTopLevelError(QString::fromStdString(text));
}

void TQtMainWindow::EndProgram() {
  // Queued, so the quit waits until control is back in an event loop and the handler that asked
  // for it has returned.
  QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TQtMainWindow::RunEnded(const std::string& outcome) {
  // Directly connected slots run before this returns, while the form still counts the run as in
  // progress; a start from such a slot would be ignored.
  emit RunFinished(QString::fromStdString(outcome));
}
