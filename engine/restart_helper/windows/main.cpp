// wusetup.exe on Windows: the arguments are taken from the wide command line,
// because the narrow ones are in the ANSI code page, which cannot hold every
// folder name the engine passes.
#include <windows.h>

#include <shellapi.h>  // needs windows.h first

#include <string>
#include <vector>

#include "engine/restart_helper/HelperMain.h"
#include "platform/windows/WideText.h"

int main() {
  int argc = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!wide) return 0;
  std::vector<std::string> argv;
  for (int i = 0; i < argc; ++i) argv.push_back(Utf8Text(wide[i]));
  LocalFree(wide);
  return RunRestartHelper(argv);
}
