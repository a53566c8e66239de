#include "platform/ShellOpen.h"

#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>

#include "platform/windows/WideText.h"

// No error box of the shell's: a handler that is missing is the caller's to report.
bool OpenWithDefaultHandler(const std::string& document) {
  const std::wstring file = WideText(document);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&info) != FALSE;
}
