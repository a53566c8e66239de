#include "platform/ProgramSearch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/CurrentFolder.h"

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::eaccess(path.c_str(), X_OK) == 0;
}

std::vector<std::string> PathFolders() {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> folders;
  while (true) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    folders.push_back(dir.empty() ? CurrentFolder() : std::string(dir));
    if (colon == std::string_view::npos) return folders;
    dirs.remove_prefix(colon + 1);
  }
}

std::string FindProgramIn(std::string_view name, const std::vector<std::string>& folders) {
  if (name.empty()) return {};
  for (const std::string& folder : folders) {
    std::string candidate = folder;
    if (candidate.empty() || candidate.back() != '/') candidate += '/';
    candidate += name;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return {};
}
