// A Windows program for the tests that start programs: writes its current
// folder, the number of its arguments and every argument after the first into
// the file its first argument names (whole, by a rename).
#include <windows.h>

#include <shellapi.h>

#include <string>

#include "platform/windows/WideText.h"

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) return 2;
  wchar_t folder[MAX_PATH];
  const DWORD n = GetCurrentDirectoryW(MAX_PATH, folder);
  std::string text = Utf8Text(std::wstring_view(folder, n)) + "\n" + std::to_string(argc - 1) + "\n";
  for (int i = 2; i < argc; ++i) text += Utf8Text(argv[i]) + "\n";
  const std::wstring out = argv[1], partial = out + L".tmp";
  const HANDLE h = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const BOOL ok = WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr);
  CloseHandle(h);
  return ok && MoveFileExW(partial.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
