#pragma once
#include <windows.h>

#include <string>
#include <string_view>

// What the engine's Win32 windows share: a dialog made from an empty
// template whose controls are placed in pixels, as the layouts give them,
// and run by the system's dialog manager (Tab, Enter, Escape, mnemonics).
namespace win32_dialogs {

// Styles of the frames the layouts name.
inline constexpr DWORD kDialogBorder = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
inline constexpr DWORD kSystemMenuOnly = kDialogBorder | WS_SYSMENU;

// UTF-16 with every line break as CR LF, the only one an edit control or a
// message box breaks at in every form.
std::wstring WindowsText(std::string_view utf8);

struct TDialogFont {
  const wchar_t* face = L"MS Shell Dlg";
  WORD points = 8;
};

// A modal dialog of the calling thread, with Proc as its dialog procedure and
// Param as the WM_INITDIALOG parameter; the thread's other windows are
// disabled meanwhile, as under a task-modal message box. The EndDialog result.
INT_PTR RunModal(DWORD Style, DLGPROC Proc, void* Param, const TDialogFont& Font = {});
// The same, modeless and hidden: the caller shows and destroys it.
HWND CreateModeless(DWORD Style, DLGPROC Proc, void* Param, const TDialogFont& Font = {});

// A control at (X, Y) of the dialog's client area, in the dialog's font.
HWND AddControl(HWND Dialog, const wchar_t* Class, const std::wstring& Text, DWORD Style, int X, int Y,
                int Width, int Height, int Id, DWORD ExStyle = 0);
// Width and height of Text in Control's font.
SIZE TextExtent(HWND Control, const std::wstring& Text);

void SetWindowSize(HWND Window, int Width, int Height);
void SetClientSize(HWND Window, int Width, int Height);
void CentreOnScreen(HWND Window);

// The pointer given to RunModal or CreateModeless, kept with the window.
void KeepParam(HWND Dialog, LPARAM Param);
template <class T>
T* ParamOf(HWND Dialog) {
  return reinterpret_cast<T*>(GetWindowLongPtrW(Dialog, DWLP_USER));
}

}  // namespace win32_dialogs
