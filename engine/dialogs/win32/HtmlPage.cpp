#include "engine/dialogs/win32/HtmlPage.h"

#include <windows.h>

#include <mshtmhst.h>
#include <urlmon.h>

#include <cstdio>
#include <stdexcept>

#include "platform/windows/WideText.h"

namespace {

class TLoadedLibrary {
 public:
  explicit TLoadedLibrary(const wchar_t* name) : module_(LoadLibraryW(name)) {}
  ~TLoadedLibrary() {
    if (module_) FreeLibrary(module_);
  }
  TLoadedLibrary(const TLoadedLibrary&) = delete;
  TLoadedLibrary& operator=(const TLoadedLibrary&) = delete;
  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

// The system's COM error: its text and its code.
[[noreturn]] void ThrowComError(const char* what, HRESULT code) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = text ? Utf8Text(text) : std::string();
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  char number[16];
  std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(code));
  throw std::runtime_error(std::string(what) + ": " + (message.empty() ? "COM error" : message) + " (" +
                           number + ")");
}

// The dialog is a COM object: its thread needs COM for the call.
class TComForCall {
 public:
  TComForCall() : initialised_(SUCCEEDED(OleInitialize(nullptr))) {}
  ~TComForCall() {
    if (initialised_) OleUninitialize();
  }
  TComForCall(const TComForCall&) = delete;
  TComForCall& operator=(const TComForCall&) = delete;

 private:
  bool initialised_;
};

struct TVariant {
  VARIANT value;
  TVariant() { VariantInit(&value); }
  ~TVariant() { VariantClear(&value); }
  TVariant(const TVariant&) = delete;
  TVariant& operator=(const TVariant&) = delete;
};

}  // namespace

void ShowWin32HtmlPage(const std::string& URL) {
  const TLoadedLibrary mshtml(L"MSHTML.DLL");
  if (!mshtml.get()) return;
  auto show = reinterpret_cast<SHOWHTMLDIALOGFN*>(
      reinterpret_cast<void*>(GetProcAddress(mshtml.get(), "ShowHTMLDialog")));
  if (!show) return;
  const TComForCall com;
  IMoniker* moniker = nullptr;
  const HRESULT made = CreateURLMoniker(nullptr, WideText(URL).c_str(), &moniker);
  if (FAILED(made)) ThrowComError("The HTML page's address", made);
  TVariant argument, result;
  argument.value.vt = VT_BSTR;
  argument.value.bstrVal = SysAllocString(L"");
  const HRESULT shown = show(nullptr, moniker, &argument.value, nullptr, &result.value);
  moniker->Release();
  if (shown == E_NOTIMPL) return;
  if (FAILED(shown)) ThrowComError("The HTML page dialog", shown);
}
