// Stands in for a program that another one starts (the restart helper, an
// application started again): writes each of its arguments, then its working
// folder, one per line, to the file KV_START_RECORD names; when KV_START_SHOW
// names a file, that file's bytes and a line end follow. The record is
// written beside its place and renamed there, so a reader sees all or nothing.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/PathText.h"
#include "platform/ProgramArguments.h"

int main(int argc, char** argv) {
  const wchar_t* record = _wgetenv(L"KV_START_RECORD");
  if (!record || !*record) return 2;
  const std::vector<std::string> args = ProgramArguments(argc, argv);
  std::string text;
  for (size_t i = 1; i < args.size(); ++i) text += args[i] + "\n";
  text += Utf8Path(std::filesystem::current_path()) + "\n";
  if (const wchar_t* show = _wgetenv(L"KV_START_SHOW"); show && *show) {
    std::ifstream in(show, std::ios::binary);
    text.append(std::istreambuf_iterator<char>(in), {});
    text += "\n";
  }
  const std::wstring part = std::wstring(record) + L".part";
  {
    std::ofstream out(part.c_str(), std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return 4;
  }
  return MoveFileExW(part.c_str(), record, MOVEFILE_REPLACE_EXISTING) ? 0 : 5;
}
