#include "engine/dialogs/LoginForm.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

namespace {

constexpr int kClientWidth = 320, kClientHeight = 189;
// The room a notice takes under the banner: two lines.
constexpr int kNoticeHeight = 30;

// The last release of a key that answers a form, across forms: a key held
// down goes on repeating into the next form.
struct TKeyRelease {
  int key = 0;
  quint64 time = 0;
};
TKeyRelease last_release;

// The window system repeats a key held down as a release and a press at the
// same time. Qt flags most of them, but not a pair whose two halves it reads
// apart, as it often does with the first repeat.
bool IsRepeat(const QKeyEvent& key) {
  if (key.isAutoRepeat()) return true;
  return key.type() == QEvent::KeyPress && key.timestamp() != 0 && key.key() == last_release.key &&
         key.timestamp() == last_release.time;
}

// The keys that answer the form: the default and cancel buttons, and a focused button.
bool AnswersTheForm(const QKeyEvent& key, bool on_button) {
  switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      return true;
    case Qt::Key_Space:
    case Qt::Key_Select:
      return on_button;
    default:
      return false;
  }
}

// The banner across the top of the form.
QPixmap Banner() {
  // A pixmap starts with undefined content; the gradient below covers all of it.
  QPixmap banner(kClientWidth, 60);
  QPainter painter(&banner);
  QLinearGradient fill(0, 0, kClientWidth, 0);
  fill.setColorAt(0, QColor(0x1F, 0x3A, 0x68));
  fill.setColorAt(1, QColor(0x4F, 0x86, 0xC6));
  painter.fillRect(banner.rect(), fill);
  QFont font = painter.font();
  font.setPointSize(14);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(banner.rect().adjusted(16, 0, -16, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("Korvel Update"));
  return banner;
}

}  // namespace

TLoginForm::TLoginForm(QWidget* AOwner)
    : QDialog(AOwner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      Image1(new QLabel(this)),
      Notice(new QLabel(this)),
      Label1(new QLabel(QStringLiteral("&User name: "), this)),
      Edit1(new QLineEdit(this)),
      Label2(new QLabel(QStringLiteral("&Password:"), this)),
      Edit2(new QLineEdit(this)),
      Button1(new QPushButton(QStringLiteral("OK"), this)),
      Button2(new QPushButton(QStringLiteral("Cancel"), this)) {
  setFont(QFont(QStringLiteral("MS Sans Serif"), 8));

  Image1->setPixmap(Banner());
  Image1->setGeometry(0, 0, kClientWidth, 60);

  Notice->setObjectName(QStringLiteral("Notice"));
  Notice->setWordWrap(true);
  Notice->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Notice->setGeometry(16, 64, kClientWidth - 32, kNoticeHeight);
  Notice->hide();

  Label1->setBuddy(Edit1);
  Label2->setBuddy(Edit2);
  Edit2->setEchoMode(QLineEdit::Password);
  Edit2->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // '*'

  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Edit2),
                     static_cast<QWidget*>(Button1), static_cast<QWidget*>(Button2)})
    w->installEventFilter(this);
  PlaceControls(0);
}

void TLoginForm::PlaceControls(int shift) {
  setFixedSize(kClientWidth, kClientHeight + shift);
  Label1->move(16, 80 + shift);
  Label1->adjustSize();
  Edit1->setGeometry(104, 80 + shift, 193, 21);
  Label2->move(16, 112 + shift);
  Label2->adjustSize();
  Edit2->setGeometry(104, 112 + shift, 193, 21);
  Button1->setGeometry(144, 152 + shift, 75, 25);
  Button2->setGeometry(224, 152 + shift, 75, 25);
}

void TLoginForm::SetNotice(const QString& text) {
  Notice->setText(text);
  Notice->setVisible(!text.isEmpty());
  PlaceControls(text.isEmpty() ? 0 : kNoticeHeight);
}

// A key event goes to the focused control first, and from an edit on to the
// form, whose default button takes Return.
bool TLoginForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (AnswersTheForm(key, watched == Button1 || watched == Button2)) {
      const bool repeat = IsRepeat(key);
      if (event->type() == QEvent::KeyRelease) last_release = {key.key(), key.timestamp()};
      if (repeat) return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TLoginForm::showEvent(QShowEvent* event) {
  Edit1->setText(account_);
  Edit2->clear();
  (account_.isEmpty() ? Edit1 : Edit2)->setFocus();
  QDialog::showEvent(event);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

bool ShowLoginForm(const QString& Caption, const QString& Notice, QString& User, QString& Password) {
  TLoginForm form;
  form.setWindowTitle(Caption);
  form.SetNotice(Notice);
  form.SetAccount(User);
  if (form.exec() != QDialog::Accepted) return false;
  User = form.Edit1->text();
  Password = form.Edit2->text();
  return true;
}
