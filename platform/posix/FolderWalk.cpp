#include "platform/FolderWalk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

TFileHandle OpenLevel(int folder, const std::string& name) {
  TFileHandle level(openat(folder, name.c_str(), kFolderFlags | O_NOFOLLOW));
  // The open calls a link "not a folder"; it is told as the link it is.
  struct stat st {};
  if (!level && errno == ENOTDIR && fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode))
    errno = ELOOP;
  return level;
}

}  // namespace

TFileHandle OpenFolder(const std::string& path) { return TFileHandle(open(path.c_str(), kFolderFlags)); }

TFileHandle OpenFolderBelow(TFileDescriptor base, std::string_view relative, bool create,
                            const std::function<void(TFileDescriptor folder)>& created_in) {
  TFileHandle current(fcntl(base, F_DUPFD_CLOEXEC, 0));
  while (current && !relative.empty()) {
    const size_t slash = relative.find('/');
    const std::string level(relative.substr(0, slash));
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    if (level.empty() || level == ".") continue;
    if (level == "..") {
      errno = EINVAL;
      return TFileHandle();
    }
    TFileHandle next = OpenLevel(current.Get(), level);
    if (!next && errno == ENOENT && create) {
      // Another process may make the same level at the same moment.
      if (mkdirat(current.Get(), level.c_str(), 0777) == 0) {
        if (created_in) created_in(current.Get());
      } else if (errno != EEXIST) {
        return TFileHandle();
      }
      next = OpenLevel(current.Get(), level);
    }
    if (!next) return next;
    current = std::move(next);
  }
  return current;
}
