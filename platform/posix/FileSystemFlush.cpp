#include "platform/posix/FileSystemFlush.h"

#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/utsname.h>

#include <cstdio>

namespace {

// syncfs() reports write errors only from Linux 5.8 on; before, a failed
// write would go unnoticed and a broken file would be put in place.
bool SyncfsReportsErrors() {
  static const bool reports = [] {
    utsname name{};
    int major = 0, minor = 0;
    return uname(&name) == 0 && std::sscanf(name.release, "%d.%d", &major, &minor) == 2 &&
           (major > 5 || (major == 5 && minor >= 8));
  }();
  return reports;
}

}  // namespace

// On local disk file systems one syncfs() writes every file and its size
// and costs one journal commit, where a flush per file waits for the disk
// once per file (syncfs() also writes what other programs left unwritten
// there, usually little). Elsewhere (network and user-space file systems) syncfs()
// may do less than a flush of each file, so each file is flushed.
bool OneFlushServesTheFileSystem(int fd) {
  struct statfs fs {};
  if (!SyncfsReportsErrors() || fstatfs(fd, &fs) != 0) return false;
  switch (fs.f_type) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}
