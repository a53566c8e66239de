/*
 * Adds the two licence choices and OK to the text window of TTextDialog. Clicks on either choice
 * go through Choose, which keeps exactly one of them checked, and Accepted reads that state after
 * the dialog has closed. The result of exec() is not used.
 */
#include "engine/dialogs/LicenceForm.h"

#include <QAbstractScrollArea>
#include <QPushButton>
#include <QRadioButton>

#include "engine/dialogs/BoxText.h"

TLicenceForm::TLicenceForm(const TLicenceDialog& dialog, QWidget* parent)
    : TTextDialog(BoxText(dialog.Caption), dialog.Text, dialog.Rich, parent),
      OkButton(new QPushButton(BoxText(dialog.OkText), this)),
      AcceptButton(new QRadioButton(BoxText(dialog.AcceptText), this)),
      NotAcceptButton(new QRadioButton(BoxText(dialog.NotAcceptText), this)) {
  OkButton->setGeometry(TextBoxRight() - kButtonWidth, ButtonTop(), kButtonWidth, kButtonHeight);
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  AcceptButton->setGeometry(10, ButtonTop(), AcceptButton->sizeHint().width(), kButtonHeight);
  // Starts 10 pixels after the first choice: with a width of 80 that one spans 10 to 90 and this
  // one begins at 100.
  NotAcceptButton->setGeometry(AcceptButton->width() + 20, ButtonTop(), NotAcceptButton->sizeHint().width(),
                               kButtonHeight);
  // Each choice is a tab stop of its own, which Qt gives only to radio buttons
  // that are not exclusive by themselves; so this pair keeps its one choice here.
  for (QRadioButton* choice : {AcceptButton, NotAcceptButton}) {
    choice->setAutoExclusive(false);
    // Clicking a checked, non-exclusive button unchecks it; Choose checks it again. setChecked
    // emits no clicked signal, so Choose does not call itself.
    connect(choice, &QRadioButton::clicked, this, [this, choice] { Choose(choice); });
  }
  Choose(NotAcceptButton);
  setTabOrder(OkButton, AcceptButton);
  setTabOrder(AcceptButton, NotAcceptButton);
  setTabOrder(NotAcceptButton, TextBox);
}

void TLicenceForm::Choose(QRadioButton* choice) {
  AcceptButton->setChecked(choice == AcceptButton);
  NotAcceptButton->setChecked(choice == NotAcceptButton);
}

bool TLicenceForm::Accepted() const { return AcceptButton->isChecked(); }

bool ShowLicenceForm(const TLicenceDialog& dialog) {
  TLicenceForm form(dialog);
  form.exec();
  return form.Accepted();
}
