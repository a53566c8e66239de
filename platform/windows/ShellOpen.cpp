#include "platform/ShellOpen.h"

#include <windows.h>
// after windows.h, whose types they use
#include <objbase.h>
#include <shellapi.h>

#include "platform/windows/WideText.h"

namespace {

// The shell may hand the document to an extension of its own, which wants COM
// on the calling thread; a thread that has it already keeps it as it is.
class ComForTheShell {
 public:
  ComForTheShell()
      : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComForTheShell() {
    if (initialised_) CoUninitialize();
  }
  ComForTheShell(const ComForTheShell&) = delete;
  ComForTheShell& operator=(const ComForTheShell&) = delete;

 private:
  bool initialised_;
};

}  // namespace

bool OpenWithDefaultHandler(const std::string& document, const std::string& working_folder) {
  ComForTheShell com;
  const std::wstring file = WideText(document);
  const std::wstring folder = WideText(working_folder);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // No error box of the shell's (a missing handler is the caller's to report),
  // and no return before the start is done, as the caller's thread may end
  // right after.
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&info) != FALSE;
}
