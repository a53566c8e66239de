#include "platform/FolderEntryRemoval.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void RemoveFolderEntries(const std::string& folder, const std::function<bool(std::string_view)>& matches) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return;
  }
  // Entries are looked at and removed relative to the open folder, so a folder
  // swapped for a link meanwhile cannot send the removals elsewhere.
  while (const dirent* entry = readdir(dir)) {
    if (!matches(entry->d_name)) continue;
    struct stat st {};
    if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
    unlinkat(fd, entry->d_name, 0);
  }
  closedir(dir);
}
