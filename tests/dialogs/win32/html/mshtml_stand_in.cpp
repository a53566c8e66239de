// Stands in for the system's MSHTML.DLL: its ShowHTMLDialog writes what it
// was given to the file KV_HTML_DIALOG_RECORD names and answers with
// KV_HTML_DIALOG_ANSWER (a number; S_OK without it).
#include <windows.h>

#include <objbase.h>
#include <oleauto.h>

#include <cstdio>
#include <cstdlib>

extern "C" __declspec(dllexport) HRESULT WINAPI
    ShowHTMLDialog(HWND parent, IMoniker* page, VARIANT* argument, WCHAR* options, VARIANT* result) {
  const char* record = std::getenv("KV_HTML_DIALOG_RECORD");
  if (FILE* out = record ? std::fopen(record, "wb") : nullptr) {
    IBindCtx* context = nullptr;
    LPOLESTR name = nullptr;
    if (page && SUCCEEDED(CreateBindCtx(0, &context)) &&
        SUCCEEDED(page->GetDisplayName(context, nullptr, &name))) {
      std::fprintf(out, "moniker=%ls\n", name);
      CoTaskMemFree(name);
    }
    if (context) context->Release();
    std::fprintf(out, "parent=%s\n", parent ? "some" : "none");
    if (argument && argument->vt == VT_BSTR)
      std::fprintf(out, "argument=text '%ls'\n", argument->bstrVal ? argument->bstrVal : L"");
    else
      std::fprintf(out, "argument=vt %d\n", argument ? argument->vt : -1);
    std::fprintf(out, "options=%s\nresult=%s\n", options ? "some" : "none", result ? "some" : "none");
    std::fclose(out);
  }
  const char* answer = std::getenv("KV_HTML_DIALOG_ANSWER");
  return answer ? static_cast<HRESULT>(std::strtoul(answer, nullptr, 0)) : S_OK;
}
