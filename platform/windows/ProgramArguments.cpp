/*
 * Takes the arguments as UTF-8 from the system's wide command line, and falls back to argv when
 * that cannot be split.
 */
#include "platform/ProgramArguments.h"

#include <windows.h>

#include <shellapi.h>  // needs windows.h first

#include "platform/windows/WideText.h"

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8Text(wide[i]));
  LocalFree(wide);
  return arguments;
}
