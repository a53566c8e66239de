#include "engine/dialogs/win32/DialogFrame.h"

#include <cstring>
#include <vector>

#include "platform/windows/WideText.h"

namespace win32_dialogs {
namespace {

// DLGTEMPLATE, then no menu, the default class, no title (the caller sets
// one) and, with DS_SETFONT, the font; no items. The words stay aligned as
// the template needs them by living in DWORDs.
std::vector<DWORD> EmptyTemplate(DWORD style, const TDialogFont& font) {
  std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
  auto* head = reinterpret_cast<DLGTEMPLATE*>(words.data());
  head->style = style | DS_SETFONT;
  words.insert(words.end(), {0, 0, 0, font.points});
  for (const wchar_t* c = font.face; *c; ++c) words.push_back(static_cast<WORD>(*c));
  words.push_back(0);
  std::vector<DWORD> aligned((words.size() + 1) / 2, 0);
  std::memcpy(aligned.data(), words.data(), words.size() * sizeof(WORD));
  return aligned;
}

struct TDisabledWindows {
  std::vector<HWND> windows;
  TDisabledWindows() {
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM self) {
          if (IsWindowVisible(w) && IsWindowEnabled(w)) {
            reinterpret_cast<TDisabledWindows*>(self)->windows.push_back(w);
            EnableWindow(w, FALSE);
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(this));
  }
  ~TDisabledWindows() {
    for (HWND w : windows)
      if (IsWindow(w)) EnableWindow(w, TRUE);
  }
};

}  // namespace

std::wstring WindowsText(std::string_view utf8) {
  const std::wstring text = WideText(utf8);
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r' || text[i] == L'\n') {
      if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
      out += L"\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

INT_PTR RunModal(DWORD Style, DLGPROC Proc, void* Param, const TDialogFont& Font) {
  const std::vector<DWORD> tmpl = EmptyTemplate(Style, Font);
  const TDisabledWindows disabled;
  return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(tmpl.data()),
                                 nullptr, Proc, reinterpret_cast<LPARAM>(Param));
}

HWND CreateModeless(DWORD Style, DLGPROC Proc, void* Param, const TDialogFont& Font) {
  const std::vector<DWORD> tmpl = EmptyTemplate(Style & ~WS_VISIBLE, Font);
  return CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                    reinterpret_cast<const DLGTEMPLATE*>(tmpl.data()), nullptr, Proc,
                                    reinterpret_cast<LPARAM>(Param));
}

HWND AddControl(HWND Dialog, const wchar_t* Class, const std::wstring& Text, DWORD Style, int X, int Y,
                int Width, int Height, int Id, DWORD ExStyle) {
  HWND control = CreateWindowExW(ExStyle, Class, Text.c_str(), WS_CHILD | WS_VISIBLE | Style, X, Y, Width,
                                 Height, Dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)),
                                 GetModuleHandleW(nullptr), nullptr);
  if (control) SendMessageW(control, WM_SETFONT, SendMessageW(Dialog, WM_GETFONT, 0, 0), FALSE);
  return control;
}

SIZE TextExtent(HWND Control, const std::wstring& Text) {
  SIZE size{};
  HDC dc = GetDC(Control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(Control, WM_GETFONT, 0, 0)));
  GetTextExtentPoint32W(dc, Text.c_str(), static_cast<int>(Text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(Control, dc);
  return size;
}

void SetWindowSize(HWND Window, int Width, int Height) {
  SetWindowPos(Window, nullptr, 0, 0, Width, Height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetClientSize(HWND Window, int Width, int Height) {
  RECT frame{0, 0, Width, Height};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(Window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(Window, GWL_EXSTYLE)));
  SetWindowSize(Window, frame.right - frame.left, frame.bottom - frame.top);
}

void CentreOnScreen(HWND Window) {
  RECT area{}, frame{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  GetWindowRect(Window, &frame);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  SetWindowPos(Window, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void KeepParam(HWND Dialog, LPARAM Param) { SetWindowLongPtrW(Dialog, DWLP_USER, Param); }

}  // namespace win32_dialogs
