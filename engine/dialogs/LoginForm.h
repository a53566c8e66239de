#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The login dialog: a banner, the user name and the password (shown as '*'),
// OK and Cancel, in a fixed form centred on the screen. Both edits are empty
// whenever it is shown.
class TLoginForm : public QDialog {
  Q_OBJECT

 public:
  explicit TLoginForm(QWidget* AOwner = nullptr);

  QLabel* Image1;
  QLabel* Label1;
  QLineEdit* Edit1;  // user name
  QLabel* Label2;
  QLineEdit* Edit2;      // password
  QPushButton* Button1;  // OK
  QPushButton* Button2;  // Cancel

 protected:
  void showEvent(QShowEvent* event) override;
};

// Shows the login dialog modally under Caption. OK: User and Password take the
// entered texts and the result is true; Cancel or closing the window leaves
// both as they were.
bool ShowLoginForm(const QString& Caption, QString& User, QString& Password);
