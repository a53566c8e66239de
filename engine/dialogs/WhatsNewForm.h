#pragma once
#include "engine/EngineUI.h"
#include "engine/dialogs/TextDialog.h"

class QPushButton;

// The what's-new dialog: the text, then OK and Cancel at the right below it,
// in that tab order. Cancel, Escape and the close box all refuse the text.
class TWhatsNewForm : public TTextDialog {
  Q_OBJECT

 public:
  explicit TWhatsNewForm(const TWhatsNewDialog& dialog, QWidget* parent = nullptr);

  QPushButton* OkButton;
  QPushButton* CancelButton;
};

// Shows the dialog modally; true when it was closed with OK.
bool ShowWhatsNewForm(const TWhatsNewDialog& dialog);
