/*
 * Puts OK and Cancel under the text of TTextDialog and reports which way the dialog ended. Only OK
 * leads to accept, so every other way out yields false.
 */
#include "engine/dialogs/WhatsNewForm.h"

#include <QAbstractScrollArea>
#include <QPushButton>

#include "engine/dialogs/BoxText.h"

TWhatsNewForm::TWhatsNewForm(const TWhatsNewDialog& dialog, QWidget* parent)
    : TTextDialog(BoxText(dialog.Caption), dialog.Text, dialog.Rich, parent),
      OkButton(new QPushButton(BoxText(dialog.OkText), this)),
      CancelButton(new QPushButton(BoxText(dialog.CancelText), this)) {
  // With the box's right edge at 390, OK spans 230 to 305 and Cancel 315 to 390, 10 pixels apart.
  OkButton->setGeometry(TextBoxRight() - 2 * kButtonWidth - 10, ButtonTop(), kButtonWidth, kButtonHeight);
  CancelButton->setGeometry(TextBoxRight() - kButtonWidth, ButtonTop(), kButtonWidth, kButtonHeight);
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  setTabOrder(OkButton, CancelButton);
  setTabOrder(CancelButton, TextBox);
}

bool ShowWhatsNewForm(const TWhatsNewDialog& dialog) {
  TWhatsNewForm form(dialog);
  return form.exec() == QDialog::Accepted;
}
