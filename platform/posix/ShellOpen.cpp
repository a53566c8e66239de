#include "platform/ShellOpen.h"

#include "platform/Process.h"
#include "platform/ProgramSearch.h"

bool OpenWithDefaultHandler(const std::string& document, const std::string& working_folder) {
  // The desktop's opener from PATH, never one planted beside us or in the current folder.
  const std::string opener = FindProgramIn("xdg-open", PathFolders());
  if (opener.empty()) return false;
  return StartDetached({{opener, document}, working_folder, {}}) == 0;
}
