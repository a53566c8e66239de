// Stands in for the patch utility: writes its arguments, one per line, to
// args.txt in the folder above its own, prints "patched" and its second
// argument, and ends with the number in the file "code" there (0 without it).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>  // needs windows.h first

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/windows/WideText.h"

int main() {
  wchar_t own[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 120;
  const std::filesystem::path above = std::filesystem::path(own).parent_path().parent_path();
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 121;
  {
    std::ofstream args(above / "args.txt", std::ios::binary | std::ios::trunc);
    for (int i = 1; i < argc; ++i) args << Utf8Text(argv[i]) << "\n";
  }
  // Line ends as the shell's echo makes them, so that both systems' logs read the same.
  const std::string said = "patched " + (argc > 2 ? Utf8Text(argv[2]) : std::string()) + "\n";
  _setmode(_fileno(stdout), _O_BINARY);
  fwrite(said.data(), 1, said.size(), stdout);
  fflush(stdout);
  int code = 0;
  std::ifstream(above / "code") >> code;
  return code;
}
