// The order of the program search, the same on every system; which folders
// PATH names and what counts as a program are each system's own.
#include "platform/CurrentFolder.h"
#include "platform/ProcessInfo.h"
#include "platform/ProgramSearch.h"

std::vector<std::string> ProgramSearchFolders() {
  std::vector<std::string> folders;
  if (std::string own = OwnExecutableFolder(); !own.empty()) folders.push_back(std::move(own));
  folders.push_back(CurrentFolder());
  for (std::string& dir : PathFolders()) folders.push_back(std::move(dir));
  return folders;
}

std::string FindProgram(std::string_view name) { return FindProgramIn(name, ProgramSearchFolders()); }
