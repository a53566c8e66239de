#pragma once
#include "engine/EngineUI.h"
#include "engine/dialogs/TextDialog.h"

class QPushButton;
class QRadioButton;

// The licence dialog: the text; below it the accepting and the declining
// choice (selected at first) on the left and OK on the right. Tab order: OK,
// accepting, declining. The licence counts as accepted only when the
// accepting choice is selected as the dialog closes, however it closes.
class TLicenceForm : public TTextDialog {
  Q_OBJECT

 public:
  explicit TLicenceForm(const TLicenceDialog& dialog, QWidget* parent = nullptr);

  bool Accepted() const;

  QPushButton* OkButton;
  QRadioButton* AcceptButton;
  QRadioButton* NotAcceptButton;

 private:
  void Choose(QRadioButton* choice);
};

// Shows the dialog modally; true when the licence was accepted.
bool ShowLicenceForm(const TLicenceDialog& dialog);
