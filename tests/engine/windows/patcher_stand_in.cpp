// Stands in for the patch utility: writes its arguments, one per line, to
// args.txt in the folder above its own, prints "patched" and its second
// argument, and ends with the number in the file "code" there (0 without it).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ProgramArguments.h"

int main(int argc, char** argv) {
  wchar_t own[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 120;
  const std::filesystem::path above = std::filesystem::path(own).parent_path().parent_path();
  const std::vector<std::string> args = ProgramArguments(argc, argv);
  {
    std::ofstream out(above / "args.txt", std::ios::binary | std::ios::trunc);
    for (size_t i = 1; i < args.size(); ++i) out << args[i] << "\n";
  }
  // Line ends as the shell's echo makes them, so that both systems' logs read the same.
  const std::string said = "patched " + (args.size() > 2 ? args[2] : std::string()) + "\n";
  _setmode(_fileno(stdout), _O_BINARY);
  fwrite(said.data(), 1, said.size(), stdout);
  fflush(stdout);
  int code = 0;
  std::ifstream(above / "code") >> code;
  return code;
}
