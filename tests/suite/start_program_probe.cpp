// A Windows program for the tests that start programs: writes its current
// folder, the number of its arguments and every argument after the first into
// the file its first argument names (whole, by a rename).
#include <windows.h>

#include <string>
#include <vector>

#include "platform/ProgramArguments.h"
#include "platform/windows/WideText.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = ProgramArguments(argc, argv);
  if (args.size() < 2) return 2;
  wchar_t folder[MAX_PATH];
  const DWORD n = GetCurrentDirectoryW(MAX_PATH, folder);
  std::string text = Utf8Text(std::wstring_view(folder, n)) + "\n" + std::to_string(args.size() - 1) + "\n";
  for (size_t i = 2; i < args.size(); ++i) text += args[i] + "\n";
  const std::wstring out = WideText(args[1]), partial = out + L".tmp";
  const HANDLE h = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const BOOL ok = WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr);
  CloseHandle(h);
  return ok && MoveFileExW(partial.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
