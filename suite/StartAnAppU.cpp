#include "suite/StartAnAppU.h"

#include <unistd.h>

#include <filesystem>

#include "platform/CommandLine.h"
#include "platform/Process.h"
#include "platform/ProgramSearch.h"

bool StartProgram(const std::string& file_name, const std::string& working_folder,
                  const std::string& parameters) {
  if (file_name.empty()) return false;
  // Absolute, so that the checks here and the exec after chdir mean the same file.
  std::error_code ec;
  const std::string file = std::filesystem::absolute(file_name, ec).string();
  if (ec || ::access(file.c_str(), F_OK) != 0) return false;
  ProgramLaunch launch;
  launch.working_folder = working_folder;
  if (IsExecutableFile(file)) {
    launch.args = {file};
    for (std::string& a : SplitCommandLine(parameters)) launch.args.push_back(std::move(a));
  } else {
    // A document: the desktop's opener from PATH, never one planted beside us.
    const std::string opener = FindProgramIn("xdg-open", PathFolders());
    if (opener.empty()) return false;
    launch.args = {opener, file};
  }
  return StartDetached(launch) == 0;
}
