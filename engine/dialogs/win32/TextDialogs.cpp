#include "engine/dialogs/win32/TextDialogs.h"

#include <windows.h>

#include <richedit.h>

#include <algorithm>
#include <cstring>

#include "engine/dialogs/win32/DialogFrame.h"

using namespace win32_dialogs;

namespace {

constexpr int kSize = 400, kButtonWidth = 75, kButtonHeight = 25;

struct TTextDialogState {
  const std::string* text;
  bool rich;
  std::wstring caption;
  virtual void AddButtons(HWND dialog, int button_top, int box_right) = 0;
  // Called as the dialog closes, however it closes.
  virtual void Closing(HWND) {}
  virtual ~TTextDialogState() = default;
};

struct TStreamedBytes {
  const char* next;
  size_t left;
};

DWORD CALLBACK GiveBytes(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* given) {
  auto& bytes = *reinterpret_cast<TStreamedBytes*>(cookie);
  const size_t n = std::min(bytes.left, static_cast<size_t>(wanted));
  std::memcpy(buffer, bytes.next, n);
  bytes.next += n;
  bytes.left -= n;
  *given = static_cast<LONG>(n);
  return 0;
}

// The system's rich-text box reads the RTF itself; a plain text stays text.
HWND AddTextBox(HWND dialog, const std::string& text, bool rich, int width, int height) {
  const DWORD style = WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL;
  static const bool have_richedit = LoadLibraryW(L"Msftedit.dll") != nullptr;
  if (rich && have_richedit) {
    HWND box = AddControl(dialog, MSFTEDIT_CLASS, L"", style | ES_DISABLENOSCROLL, 10, 10, width, height,
                          idTextBox, WS_EX_CLIENTEDGE);
    TStreamedBytes bytes{text.data(), text.size()};
    EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&bytes), 0, GiveBytes};
    SendMessageW(box, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
    // Wrapped inside the scroll bar, which Wine's RichEdit otherwise leaves
    // out of the width while the text is shorter than the box.
    RECT inside{};
    GetClientRect(box, &inside);
    InflateRect(&inside, -1, -1);  // the box's own margin
    SendMessageW(box, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&inside));
    return box;
  }
  HWND box = AddControl(dialog, L"EDIT", L"", style, 10, 10, width, height, idTextBox, WS_EX_CLIENTEDGE);
  // An edit control's own limit is 32 K characters.
  SendMessageW(box, EM_SETLIMITTEXT, 0, 0);
  SetWindowTextW(box, WindowsText(text).c_str());
  return box;
}

void Lay(HWND dialog, TTextDialogState& state) {
  SetWindowTextW(dialog, state.caption.c_str());
  SetWindowSize(dialog, kSize, kSize);
  RECT client{};
  GetClientRect(dialog, &client);
  const int width = client.right - 20, height = client.bottom - 60;
  // The buttons come first in the tab order, the text box after them.
  state.AddButtons(dialog, 10 + height + 10, 10 + width);
  AddTextBox(dialog, *state.text, state.rich, width, height);
  CentreOnScreen(dialog);
}

struct TWhatsNewState : TTextDialogState {
  const TWhatsNewDialog* dialog;
  void AddButtons(HWND window, int top, int right) override {
    AddControl(window, L"BUTTON", WindowsText(dialog->OkText), WS_TABSTOP | BS_DEFPUSHBUTTON,
               right - 2 * kButtonWidth - 10, top, kButtonWidth, kButtonHeight, IDOK);
    AddControl(window, L"BUTTON", WindowsText(dialog->CancelText), WS_TABSTOP | BS_PUSHBUTTON,
               right - kButtonWidth, top, kButtonWidth, kButtonHeight, IDCANCEL);
  }
};

// Each choice is a tab stop and a group of its own: the dialog keeps the one
// choice itself.
HWND AddChoice(HWND dialog, const std::string& text, int left, int top, int id) {
  const std::wstring caption = WindowsText(text);
  HWND choice = AddControl(dialog, L"BUTTON", caption, WS_TABSTOP | WS_GROUP | BS_RADIOBUTTON, left, top, 0,
                           kButtonHeight, id);
  const int width = TextExtent(choice, caption).cx + GetSystemMetrics(SM_CXMENUCHECK) + 8;
  SetWindowPos(choice, nullptr, 0, 0, width, kButtonHeight, SWP_NOMOVE | SWP_NOZORDER);
  return choice;
}

struct TLicenceState : TTextDialogState {
  const TLicenceDialog* dialog;
  bool accepted = false;
  void AddButtons(HWND window, int top, int right) override {
    AddControl(window, L"BUTTON", WindowsText(dialog->OkText), WS_TABSTOP | BS_DEFPUSHBUTTON,
               right - kButtonWidth, top, kButtonWidth, kButtonHeight, IDOK);
    HWND accept = AddChoice(window, dialog->AcceptText, 10, top, idAccept);
    RECT frame{};
    GetWindowRect(accept, &frame);
    AddChoice(window, dialog->NotAcceptText, frame.right - frame.left + 20, top, idNotAccept);
    CheckRadioButton(window, idAccept, idNotAccept, idNotAccept);
  }
  void Closing(HWND window) override { accepted = IsDlgButtonChecked(window, idAccept) == BST_CHECKED; }
};

INT_PTR CALLBACK TextDialogProc(HWND dialog, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_INITDIALOG:
      KeepParam(dialog, l);
      Lay(dialog, *ParamOf<TTextDialogState>(dialog));
      return TRUE;  // the focus goes to the first tab stop: OK
    case WM_COMMAND: {
      const int id = LOWORD(w);
      if (id == idAccept || id == idNotAccept) {
        CheckRadioButton(dialog, idAccept, idNotAccept, id);
        return TRUE;
      }
      if (id != IDOK && id != IDCANCEL) return FALSE;
      ParamOf<TTextDialogState>(dialog)->Closing(dialog);
      EndDialog(dialog, id);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

bool ShowWin32WhatsNew(const TWhatsNewDialog& Dialog) {
  TWhatsNewState state;
  state.text = &Dialog.Text;
  state.rich = Dialog.Rich;
  state.caption = WindowsText(Dialog.Caption);
  state.dialog = &Dialog;
  return RunModal(kSystemMenuOnly, TextDialogProc, static_cast<TTextDialogState*>(&state)) == IDOK;
}

bool ShowWin32Licence(const TLicenceDialog& Dialog) {
  TLicenceState state;
  state.text = &Dialog.Text;
  state.rich = Dialog.Rich;
  state.caption = WindowsText(Dialog.Caption);
  state.dialog = &Dialog;
  RunModal(kSystemMenuOnly, TextDialogProc, static_cast<TTextDialogState*>(&state));
  return state.accepted;
}
