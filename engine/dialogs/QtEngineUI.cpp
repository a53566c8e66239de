#include "engine/dialogs/QtEngineUI.h"

#include <utility>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QThread>

#include "engine/dialogs/BoxText.h"
#include "engine/dialogs/HtmlPageDialog.h"
#include "engine/dialogs/LicenceForm.h"
#include "engine/dialogs/LoginForm.h"
#include "engine/dialogs/ProgressForm.h"
#include "engine/dialogs/WhatsNewForm.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Needs an existing application object, whose thread stands for the main one.
bool OnMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

QString BoxTitle() { return QGuiApplication::applicationDisplayName(); }

// The frame size includes the title bar and borders, which are known only after the widget is
// shown.
void CentreOnScreen(QWidget* widget) {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = widget->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    widget->move(frame.topLeft());
  }
}

// Owns a form without a parent. The QPointer turns null if the form is destroyed elsewhere; each
// call then does nothing, and deleting null in the destructor is harmless.
class QtProgressWindow : public TProgressWindow {
 public:
  QtProgressWindow() : form_(new TProgressForm()) {}
  ~QtProgressWindow() override { delete form_.data(); }
  void Show() override {
    if (form_) form_->show();
  }
  void Hide() override {
    if (form_) form_->hide();
  }
  void SetCaption(const std::string& Caption) override {
    if (form_) form_->setWindowTitle(Q(Caption));
  }
  void SetLabel(const std::string& Text) override {
    if (form_) form_->SetLabelText(Q(Text));
  }
  void SetBar(int Min, int Max, int Pos) override {
    if (form_) form_->SetBar(Min, Max, Pos);
  }

 private:
  QPointer<TProgressForm> form_;  // the application may have destroyed it already
};

// A busy bar stands for the animation: nothing is pumped while the program
// runs, so a moving picture could not be drawn anyway.
QWidget* NewAnimationForm(const QString& caption, const QString& message) {
  auto* form = new QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  form->setWindowTitle(caption);
  form->setFixedSize(300, 170);
  auto* animation = new QProgressBar(form);
  // Equal minimum and maximum put a QProgressBar into its busy state, without a percentage.
  animation->setRange(0, 0);
  animation->setTextVisible(false);
  animation->setGeometry(10, 10, 280, 50);
  auto* text = new QLabel(message, form);
  text->move(10, animation->y() + animation->height() + 8);
  text->adjustSize();
  return form;
}

// The window is visible for exactly as long as this object lives.
class QtAnimationWindow : public TAnimationWindow {
 public:
  QtAnimationWindow(const std::string& caption, const std::string& message)
      : form_(NewAnimationForm(Q(caption), Q(message))) {
    form_->show();
    CentreOnScreen(form_);  // once shown, the frame's size is known
    // Paints at once instead of waiting for an event loop that may not run while the caller works.
    form_->repaint();
  }
  ~QtAnimationWindow() override { delete form_.data(); }

 private:
  QPointer<QWidget> form_;
};

}  // namespace

void TQtEngineUI::ShowInformation(const std::string& Text) {
  QMessageBox::information(nullptr, BoxTitle(), BoxText(Text));
}

bool TQtEngineUI::AskYesNo(const std::string& Text, TQuestionStyle Style) {
  QMessageBox box(Style == qsConfirmation ? QMessageBox::Question : QMessageBox::Information, BoxTitle(),
                  BoxText(Text), QMessageBox::Yes | QMessageBox::No);
  // Any result but Yes counts as no, including closing the box.
  return box.exec() == QMessageBox::Yes;
}

void TQtEngineUI::ShowError(const std::string& Text) {
  QMessageBox::critical(nullptr, BoxTitle(), BoxText(Text));
}

bool TQtEngineUI::ShowLogin(const std::string& Caption, const std::string& Notice, std::string& User,
                            std::string& Password) {
  QString user = Q(User), password = Q(Password);
  if (!ShowLoginForm(Q(Caption), Q(Notice), user, password)) return false;
  User = user.toStdString();
  Password = password.toStdString();
  return true;
}

void TQtEngineUI::ShowHTMLPage(const std::string& URL, const TInternetOptions& Fetch) {
  ShowHtmlPageDialog(nullptr, URL, Fetch);
}

bool TQtEngineUI::ShowWhatsNew(const TWhatsNewDialog& Dialog) { return ShowWhatsNewForm(Dialog); }

bool TQtEngineUI::ShowLicence(const TLicenceDialog& Dialog) { return ShowLicenceForm(Dialog); }

// The window starts hidden; the caller has to call Show.
std::unique_ptr<TProgressWindow> TQtEngineUI::CreateProgressWindow() {
  return std::make_unique<QtProgressWindow>();
}

std::unique_ptr<TAnimationWindow> TQtEngineUI::ShowAnimation(const std::string& Caption,
                                                             const std::string& Message) {
  return std::make_unique<QtAnimationWindow>(Caption, Message);
}

// A run pumps once a block, thousands of times a second on a fast link: more
// often than a frame costs it drawing nobody sees, and a Stop is seen as soon.
void TQtEngineUI::PumpMessages() {
  if (OnMainThread() && pump_pace_.Due()) QCoreApplication::processEvents();
}

// Returns before the task has run, even on the main thread. The task is moved into the queue, so
// whatever it refers to must still exist when it runs.
void TQtEngineUI::Post(std::function<void()> Task) {
  // Events to the application object are handled on its thread, in order.
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(Task), Qt::QueuedConnection);
}

void TQtEngineUI::RequestApplicationEnd() {
  // Queued, so that the handler that asked returns before the loop ends.
  QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}
