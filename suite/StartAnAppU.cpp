/*
 * Validates a file and its working folder, then either launches the file detached or passes it to
 * the desktop's default handler.
 */
#include "suite/StartAnAppU.h"

#include <filesystem>

#include "platform/CommandLine.h"
#include "platform/PathText.h"
#include "platform/Process.h"
#include "platform/ProgramSearch.h"
#include "platform/ShellOpen.h"

bool StartProgram(const std::string& file_name, const std::string& working_folder,
                  const std::string& parameters) {
  if (file_name.empty()) return false;
  // Absolute, so that the checks here and the start in another folder mean the same file.
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(PathFromUtf8(file_name), ec);
  // With an error code given, a failed lookup counts as a missing file instead of throwing.
  if (ec || !std::filesystem::exists(path, ec)) return false;
  const std::string file = Utf8Path(path);
  if (!working_folder.empty() && !std::filesystem::is_directory(PathFromUtf8(working_folder), ec))
    return false;
  // `parameters` is not used on this way.
  if (!IsExecutableFile(file)) return OpenWithDefaultHandler(file, working_folder);
  ProgramLaunch launch;
  launch.working_folder = working_folder;
  // The program's own path comes first, before the split parameters.
  launch.args = {file};
  for (std::string& a : SplitCommandLine(parameters)) launch.args.push_back(std::move(a));
  return StartDetached(launch) == 0;
}
