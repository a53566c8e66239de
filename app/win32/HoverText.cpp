#include "app/win32/HoverText.h"

#include <commctrl.h>

#include "platform/windows/WideText.h"

namespace {

TOOLINFOW ToolFor(HWND owner, HWND control, std::wstring& text) {
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = owner;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = text.data();
  return tool;
}

}  // namespace

THoverText::~THoverText() {
  if (tip_) DestroyWindow(tip_);
}

void THoverText::Create(HWND owner, HWND control, const std::string& text) {
  owner_ = owner;
  control_ = control;
  tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
  if (!tip_) return;
  std::wstring wide = WideText(text);
  TOOLINFOW tool = ToolFor(owner_, control_, wide);
  SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  // A long text (an address, a whole status line) wraps instead of running off the screen.
  SendMessageW(tip_, TTM_SETMAXTIPWIDTH, 0, 600);
}

void THoverText::Set(const std::string& text) {
  if (!tip_) return;
  std::wstring wide = WideText(text);
  TOOLINFOW tool = ToolFor(owner_, control_, wide);
  SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}
