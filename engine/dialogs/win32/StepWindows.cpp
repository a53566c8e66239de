#include "engine/dialogs/win32/StepWindows.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>

#include "engine/StatusMessages.h"
#include "engine/dialogs/win32/DialogFrame.h"

using namespace win32_dialogs;

namespace {

constexpr int kBarWidth = 264, kBarHeight = 17;
// shell32's own file-copy animation.
constexpr int kFileCopyAnimation = 160;

INT_PTR CALLBACK PlainDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

HWND AddLabel(HWND window, const std::wstring& text, int left, int top, int id) {
  RECT client{};
  GetClientRect(window, &client);
  return AddControl(window, L"STATIC", text, SS_LEFT | SS_NOPREFIX, left, top, client.right - 2 * left, 16,
                    id);
}

// A label as wide as its text, as the layouts' labels size themselves.
void FitLabel(HWND label, const std::wstring& text) {
  const SIZE size = TextExtent(label, text);
  SetWindowPos(label, nullptr, 0, 0, size.cx, std::max<LONG>(size.cy, 13), SWP_NOMOVE | SWP_NOZORDER);
}

class Win32ProgressWindow : public TProgressWindow {
 public:
  Win32ProgressWindow() : window_(CreateModeless(kDialogBorder, PlainDialogProc, nullptr)) {
    if (!window_) return;
    SetWindowTextW(window_, WindowsText(FormatStatusMessage(msgDownloadingCaption, "")).c_str());
    SetWindowSize(window_, 300, 110);
    AddLabel(window_, L"", 10, 10, idProgressLabel);
    HWND bar = AddControl(window_, PROGRESS_CLASSW, L"", 0, 10, 40, kBarWidth, kBarHeight, idProgressBar);
    SendMessageW(bar, PBM_SETRANGE32, 0, 100);
    CentreOnScreen(window_);
  }
  ~Win32ProgressWindow() override {
    if (window_) DestroyWindow(window_);
  }
  void Show() override {
    if (window_) ShowWindow(window_, SW_SHOWNOACTIVATE);
  }
  void Hide() override {
    if (window_) ShowWindow(window_, SW_HIDE);
  }
  void SetCaption(const std::string& Caption) override {
    if (window_) SetWindowTextW(window_, WindowsText(Caption).c_str());
  }
  void SetLabel(const std::string& Text) override {
    if (!window_) return;
    const std::wstring text = WindowsText(Text);
    HWND label = GetDlgItem(window_, idProgressLabel);
    SetWindowTextW(label, text.c_str());
    FitLabel(label, text);
  }
  void SetBar(int Min, int Max, int Pos) override {
    if (!window_) return;
    HWND bar = GetDlgItem(window_, idProgressBar);
    SendMessageW(bar, PBM_SETRANGE32, Min, Max);
    SendMessageW(bar, PBM_SETPOS, Pos, 0);
  }

 private:
  HWND window_;
};

class Win32AnimationWindow : public TAnimationWindow {
 public:
  Win32AnimationWindow(const std::string& caption, const std::string& message)
      : window_(CreateModeless(kDialogBorder, PlainDialogProc, nullptr)) {
    if (!window_) return;
    SetWindowTextW(window_, WindowsText(caption).c_str());
    SetWindowSize(window_, 300, 170);
    int text_top = 10;
    HWND animation = AddControl(window_, ANIMATE_CLASSW, L"", ACS_TRANSPARENT, 10, 10, 0, 0, idAnimation);
    HMODULE shell = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    // The control reads its frames from the module while it plays.
    shell_ = shell;
    if (animation && shell &&
        SendMessageW(animation, ACM_OPENW, reinterpret_cast<WPARAM>(shell),
                     reinterpret_cast<LPARAM>(MAKEINTRESOURCEW(kFileCopyAnimation)))) {
      RECT place{};
      GetWindowRect(animation, &place);
      text_top = 10 + (place.bottom - place.top) + 8;
    } else if (animation) {
      DestroyWindow(animation);
    }
    const std::wstring text = WindowsText(message);
    FitLabel(AddLabel(window_, text, 10, text_top, idAnimationMessage), text);
    CentreOnScreen(window_);
    ShowWindow(window_, SW_SHOWNOACTIVATE);
    UpdateWindow(window_);
    if (HWND shown = GetDlgItem(window_, idAnimation))
      SendMessageW(shown, ACM_PLAY, static_cast<WPARAM>(-1), MAKELPARAM(0, 0xFFFF));
  }
  ~Win32AnimationWindow() override {
    if (window_) DestroyWindow(window_);
    if (shell_) FreeLibrary(shell_);
  }

 private:
  HWND window_;
  HMODULE shell_ = nullptr;
};

}  // namespace

std::unique_ptr<TProgressWindow> NewWin32ProgressWindow() { return std::make_unique<Win32ProgressWindow>(); }

std::unique_ptr<TAnimationWindow> NewWin32AnimationWindow(const std::string& Caption,
                                                          const std::string& Message) {
  return std::make_unique<Win32AnimationWindow>(Caption, Message);
}
