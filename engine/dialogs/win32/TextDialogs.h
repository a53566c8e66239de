#pragma once
#include "engine/EngineUI.h"

// The what's-new and licence dialogs, modal on the calling thread: a window
// of 400 x 400 centred on the screen, a dialog border with only the system
// menu, and a read-only, word-wrapped text box with a vertical scroll bar at
// (10, 10) that leaves 50 pixels below it for the buttons. Rich text (RTF)
// goes into a RichEdit as RTF, any other text into a plain edit control.

// True when closed with OK; Cancel, Escape and the close box cancel.
bool ShowWin32WhatsNew(const TWhatsNewDialog& Dialog);
// True when the accepting choice is selected as the dialog closes, however it closes.
bool ShowWin32Licence(const TLicenceDialog& Dialog);

enum TTextDialogControl { idTextBox = 200, idAccept, idNotAccept };
