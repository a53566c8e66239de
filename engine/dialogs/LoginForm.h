#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The login dialog: a banner, the user name and the password (shown as '*'),
// OK and Cancel, in a fixed form centred on the screen. Whenever it is shown
// the user name starts as the account given to it and the password empty; a
// notice, when given, stands under the banner and says why it is back.
//
// One press of a key is one answer: the repeats that a key held down sends
// neither press a button nor close the form, or every repeat would answer the
// next form the moment it opens, each with a request to the server.
class TLoginForm : public QDialog {
  Q_OBJECT

 public:
  explicit TLoginForm(QWidget* AOwner = nullptr);

  void SetAccount(const QString& user) { account_ = user; }
  void SetNotice(const QString& text);

  QLabel* Image1;
  QLabel* Notice;
  QLabel* Label1;
  QLineEdit* Edit1;  // user name
  QLabel* Label2;
  QLineEdit* Edit2;      // password
  QPushButton* Button1;  // OK
  QPushButton* Button2;  // Cancel

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PlaceControls(int shift);

  QString account_;
};

// Shows the login dialog modally under Caption, with Notice (may be empty)
// and User as the name to start with. OK: User and Password take the entered
// texts and the result is true; Cancel or closing the window leaves both as
// they were.
bool ShowLoginForm(const QString& Caption, const QString& Notice, QString& User, QString& Password);
