#include "engine/dialogs/win32/LoginDialog.h"

#include <windows.h>

#include "engine/dialogs/win32/DialogFrame.h"
#include "platform/windows/WideText.h"

using namespace win32_dialogs;

namespace {

constexpr int kClientWidth = 320, kClientHeight = 189, kBannerHeight = 60;
// The room a notice takes under the banner: two lines.
constexpr int kNoticeHeight = 30;

struct TLoginState {
  std::wstring caption, notice, user;
  std::wstring entered_user, entered_password;
  HBITMAP banner = nullptr;
};

// The banner across the top of the form: the program's name on a gradient.
HBITMAP PaintBanner(HWND dialog) {
  HDC screen = GetDC(dialog);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP banner = CreateCompatibleBitmap(screen, kClientWidth, kBannerHeight);
  HGDIOBJ old_bitmap = SelectObject(dc, banner);
  for (int x = 0; x < kClientWidth; ++x) {
    const auto mix = [x](int from, int to) {
      return static_cast<BYTE>(from + (to - from) * x / kClientWidth);
    };
    HBRUSH column = CreateSolidBrush(RGB(mix(0x1F, 0x4F), mix(0x3A, 0x86), mix(0x68, 0xC6)));
    const RECT strip{x, 0, x + 1, kBannerHeight};
    FillRect(dc, &strip, column);
    DeleteObject(column);
  }
  HFONT font = CreateFontW(-MulDiv(14, GetDeviceCaps(screen, LOGPIXELSY), 72), 0, 0, 0, FW_BOLD, FALSE, FALSE,
                           FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH, L"MS Sans Serif");
  HGDIOBJ old_font = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  RECT text{16, 0, kClientWidth - 16, kBannerHeight};
  DrawTextW(dc, L"Korvel Update", -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old_font);
  DeleteObject(font);
  SelectObject(dc, old_bitmap);
  DeleteDC(dc);
  ReleaseDC(dialog, screen);
  return banner;
}

void Lay(HWND dialog, TLoginState& state) {
  SetWindowTextW(dialog, state.caption.c_str());
  const int shift = state.notice.empty() ? 0 : kNoticeHeight;
  SetClientSize(dialog, kClientWidth, kClientHeight + shift);
  // Created in tab order: a label's mnemonic focuses the edit after it.
  HWND banner =
      AddControl(dialog, L"STATIC", L"", SS_BITMAP, 0, 0, kClientWidth, kBannerHeight, idLoginBanner);
  state.banner = PaintBanner(dialog);
  SendMessageW(banner, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(state.banner));
  if (shift)
    AddControl(dialog, L"STATIC", state.notice, SS_LEFT, 16, 64, kClientWidth - 32, kNoticeHeight,
               idLoginNotice);
  AddControl(dialog, L"STATIC", L"&User name: ", SS_LEFT, 16, 80 + shift, 86, 16, idLoginUserLabel);
  AddControl(dialog, L"EDIT", state.user, WS_TABSTOP | ES_AUTOHSCROLL, 104, 80 + shift, 193, 21, idLoginUser,
             WS_EX_CLIENTEDGE);
  AddControl(dialog, L"STATIC", L"&Password:", SS_LEFT, 16, 112 + shift, 86, 16, idLoginPasswordLabel);
  HWND password = AddControl(dialog, L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, 104,
                             112 + shift, 193, 21, idLoginPassword, WS_EX_CLIENTEDGE);
  SendMessageW(password, EM_SETPASSWORDCHAR, L'*', 0);
  AddControl(dialog, L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 144, 152 + shift, 75, 25, IDOK);
  AddControl(dialog, L"BUTTON", L"Cancel", WS_TABSTOP | BS_PUSHBUTTON, 224, 152 + shift, 75, 25, IDCANCEL);
  CentreOnScreen(dialog);
}

std::wstring TextOf(HWND control) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

INT_PTR CALLBACK LoginProc(HWND dialog, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_INITDIALOG: {
      KeepParam(dialog, l);
      auto& state = *ParamOf<TLoginState>(dialog);
      Lay(dialog, state);
      // With the account known, only the password is asked for.
      SetFocus(GetDlgItem(dialog, state.user.empty() ? idLoginUser : idLoginPassword));
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(w) == IDOK) {
        auto& state = *ParamOf<TLoginState>(dialog);
        state.entered_user = TextOf(GetDlgItem(dialog, idLoginUser));
        state.entered_password = TextOf(GetDlgItem(dialog, idLoginPassword));
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(w) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

bool ShowWin32LoginForm(const std::string& Caption, const std::string& Notice, std::string& User,
                        std::string& Password) {
  TLoginState state;
  state.caption = WideText(Caption);
  state.notice = WindowsText(Notice);
  state.user = WideText(User);
  const INT_PTR result = RunModal(kSystemMenuOnly, LoginProc, &state, {L"MS Sans Serif", 8});
  if (state.banner) DeleteObject(state.banner);
  if (result != IDOK) return false;
  User = Utf8Text(state.entered_user);
  Password = Utf8Text(state.entered_password);
  return true;
}
