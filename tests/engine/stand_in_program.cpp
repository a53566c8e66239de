// A program that the tests start in the place of others (a program a control
// file names, the patch utility, the handler of addresses): it writes its
// arguments, one a line, to the file "<its own path>.args", which appears
// only once complete; prints them as one line on its standard output; and
// ends with the number the file "<its own path>.code" holds, 0 without one.
// Run as itself (the handler of addresses, which is registered once for all
// tests) it writes to the file KV_STAND_IN_ARGS names instead: copies of it
// started by the same test inherit that variable too.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), text.data(), n, nullptr, nullptr);
  return text;
}

std::wstring OwnPath() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), DWORD(path.size())));
  return path;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring own = OwnPath();
  const wchar_t* named = _wgetenv(L"KV_STAND_IN_ARGS");
  const size_t slash = own.find_last_of(L"\\/");
  const bool itself =
      _wcsicmp(own.c_str() + (slash == own.npos ? 0 : slash + 1), L"stand_in_program.exe") == 0;
  const std::wstring args = itself && named && *named ? std::wstring(named) : own + L".args";
  std::string lines, line;
  for (int i = 1; i < argc; ++i) {
    lines += Utf8(argv[i]) + "\n";
    line += (i > 1 ? " " : "") + Utf8(argv[i]);
  }
  {
    std::ofstream part(std::filesystem::path(args + L".part"), std::ios::binary | std::ios::trunc);
    part << lines;
  }
  MoveFileExW((args + L".part").c_str(), args.c_str(), MOVEFILE_REPLACE_EXISTING);
  _setmode(_fileno(stdout), _O_BINARY);  // the line as on Linux, without a CR
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
  std::ifstream code(std::filesystem::path(own + L".code"));
  int exit_code = 0;
  code >> exit_code;
  return exit_code;
}
