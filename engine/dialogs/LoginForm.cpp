/*
 * Asks for a user name and a password in a form laid out at fixed pixel positions. ShowLoginForm
 * builds a new form for each call, runs it modally and copies the edits out only after OK. Each
 * time the form appears, showEvent empties the edits and centres the window, so text put into them
 * beforehand is lost.
 */
#include "engine/dialogs/LoginForm.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

namespace {

constexpr int kClientWidth = 320, kClientHeight = 189;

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

// The widgets are created in the order the header declares them, and Qt's default Tab order
// follows creation: Edit1, Edit2, Button1, Button2.
TLoginForm::TLoginForm(QWidget* AOwner)
    : QDialog(AOwner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      Image1(new QLabel(this)),
      Label1(new QLabel(QStringLiteral("&User name: "), this)),
      Edit1(new QLineEdit(this)),
      Label2(new QLabel(QStringLiteral("&Password:"), this)),
      Edit2(new QLineEdit(this)),
      Button1(new QPushButton(QStringLiteral("OK"), this)),
      Button2(new QPushButton(QStringLiteral("Cancel"), this)) {
  setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
  setFixedSize(kClientWidth, kClientHeight);

  Image1->setPixmap(Banner());
  Image1->setGeometry(0, 0, kClientWidth, 60);

  Label1->move(16, 80);
  Label1->adjustSize();
  // The buddy makes the label's & shortcut work: Alt+U moves the focus to Edit1, as Alt+P does to
  // Edit2.
  Label1->setBuddy(Edit1);
  Edit1->setGeometry(104, 80, 193, 21);

  Label2->move(16, 112);
  Label2->adjustSize();
  Label2->setBuddy(Edit2);
  Edit2->setGeometry(104, 112, 193, 21);
  Edit2->setEchoMode(QLineEdit::Password);
  Edit2->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // '*'

  Button1->setGeometry(144, 152, 75, 25);
  // Enter in either edit presses the default button and so accepts the form.
  Button1->setDefault(true);
  Button2->setGeometry(224, 152, 75, 25);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TLoginForm::showEvent(QShowEvent* event) {
  Edit1->clear();
  Edit2->clear();
  Edit1->setFocus();
  // The base handler may place the dialog itself, so the centring has to come after it.
  QDialog::showEvent(event);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

bool ShowLoginForm(const QString& Caption, QString& User, QString& Password) {
  TLoginForm form;
  form.setWindowTitle(Caption);
  if (form.exec() != QDialog::Accepted) return false;
  // The edits belong to the local form and must be read before it is destroyed on return.
  User = form.Edit1->text();
  Password = form.Edit2->text();
  return true;
}
