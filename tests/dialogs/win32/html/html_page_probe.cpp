// Shows the HTML page its argument names through the Win32 windows and says
// whether MSHTML.DLL can be loaded here ("mshtml: yes" or "no") and how the
// call ended: "returned", or "threw: " and the error.
#include <windows.h>

#include <cstdio>
#include <exception>

#include "engine/dialogs/win32/Win32EngineUI.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  HMODULE mshtml = LoadLibraryW(L"MSHTML.DLL");
  std::printf("mshtml: %s\n", mshtml ? "yes" : "no");
  if (mshtml) FreeLibrary(mshtml);
  std::fflush(stdout);
  TWin32EngineUI ui;
  try {
    ui.ShowHTMLPage(argv[1]);
  } catch (const std::exception& e) {
    std::printf("threw: %s\n", e.what());
    return 1;
  }
  std::printf("returned\n");
  return 0;
}
