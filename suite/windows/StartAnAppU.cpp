#include "suite/StartAnAppU.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <filesystem>

#include "platform/CommandLine.h"
#include "platform/PathText.h"
#include "platform/Process.h"
#include "platform/ProgramSearch.h"
#include "platform/windows/WideText.h"

namespace {

// The shell may hand the file to an extension of its own, which wants COM on
// the calling thread; a thread that has it already keeps it as it is.
class ComForTheShell {
 public:
  ComForTheShell()
      : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComForTheShell() {
    if (initialised_) CoUninitialize();
  }
  ComForTheShell(const ComForTheShell&) = delete;
  ComForTheShell& operator=(const ComForTheShell&) = delete;

 private:
  bool initialised_;
};

// The program the system has registered for the document's kind opens it.
bool OpenDocument(const std::string& file, const std::string& working_folder) {
  ComForTheShell com;
  const std::wstring wide_file = WideText(file);
  const std::wstring folder = WideText(working_folder);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // No box of the shell's for a kind without a program; no return before the
  // start is done, as our thread may end right after.
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpFile = wide_file.c_str();
  info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&info) != FALSE;
}

}  // namespace

bool StartProgram(const std::string& file_name, const std::string& working_folder,
                  const std::string& parameters) {
  if (file_name.empty()) return false;
  // Absolute, so that the checks here and the start in another folder mean the same file.
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(PathFromUtf8(file_name), ec);
  if (ec || !std::filesystem::exists(path, ec)) return false;
  const std::string file = Utf8Path(path);
  if (!working_folder.empty() && !std::filesystem::is_directory(PathFromUtf8(working_folder), ec))
    return false;
  if (!IsExecutableFile(file)) return OpenDocument(file, working_folder);
  ProgramLaunch launch;
  launch.working_folder = working_folder;
  launch.args = {file};
  for (std::string& a : SplitCommandLine(parameters)) launch.args.push_back(std::move(a));
  return StartDetached(launch) == 0;
}
