#include "platform/StaleTempFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/posix/StatInfo.h"

namespace {

// File systems without flock cannot tell a live writer from a dead one; their
// temporaries are written unlocked and never taken for stale.
bool LockingUnsupported(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS; }

struct CloseDir {
  void operator()(DIR* dir) const { closedir(dir); }
};

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes `name` when it is a regular temporary file that nobody holds locked.
bool RemoveIfStale(int folder, const char* name) {
  TFileHandle file(openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened {};
  if (!file || fstat(file.Get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return false;
  if (flock(file.Get(), LOCK_EX | LOCK_NB) != 0) return false;  // a live writer, or no locks here
  // Only the file whose lock was taken goes, not one renamed onto the name since.
  struct stat named {};
  return fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(opened, named) &&
         unlinkat(folder, name, 0) == 0;
}

}  // namespace

TFileHandle CreateLockedTempFile(TFileDescriptor folder, const std::function<std::string()>& make_name,
                                 TPermissionBits mode, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = make_name();
    TFileHandle file(
        openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file && errno == EEXIST) continue;
    if (!file) return file;
    int locked;
    while ((locked = flock(file.Get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    struct stat st {};
    if ((locked != 0 && !LockingUnsupported(errno)) || fstat(file.Get(), &st) != 0) {
      const int err = errno;
      unlinkat(folder, name.c_str(), 0);
      errno = err;
      return TFileHandle();
    }
    // A cleaner may have taken the new file for stale before the lock was
    // held and removed it; its name is then free again and another is chosen.
    if (st.st_nlink > 0) return file;
  }
  errno = EEXIST;
  return TFileHandle();
}

TFileHandle CreateUnnamedTempFile(TFileDescriptor folder, TPermissionBits mode) {
  return TFileHandle(openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
}

bool LinkUnnamedFile(int file, int folder, const std::string& name) {
  // Without the capability AT_EMPTY_PATH needs, the link goes through /proc.
  if (linkat(file, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno == EEXIST) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(file);
  return linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool NameUnnamedTempFile(int file, int folder, const std::function<std::string()>& make_name,
                         std::string& name) {
  int locked;
  while ((locked = flock(file, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (locked != 0 && !LockingUnsupported(errno)) return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = make_name();
    if (LinkUnnamedFile(file, folder, name)) return true;
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

TFileHandle OpenLockedTempFile(const std::string& path, TFileInfo* info) {
  TFileHandle file(open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) return file;
  if (flock(file.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return TFileHandle();
  struct stat opened {};
  struct stat named {};
  if (fstat(file.Get(), &opened) != 0) return TFileHandle();
  if (lstat(path.c_str(), &named) != 0 || !SameFile(opened, named)) {
    errno = ENOENT;
    return TFileHandle();
  }
  if (!S_ISREG(opened.st_mode)) {
    errno = ENXIO;
    return TFileHandle();
  }
  if (info) *info = InfoFromStat(opened);
  return file;
}

bool MoveLockedFileInto(int file, const std::string& path, int folder, const std::string& name) {
  if (renameat2(AT_FDCWD, path.c_str(), folder, name.c_str(), RENAME_NOREPLACE) != 0) return false;
  struct stat opened {};
  struct stat moved {};
  if (fstat(file, &opened) != 0 || fstatat(folder, name.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameFile(opened, moved)) {
    errno = ESTALE;
    return false;
  }
  return true;
}

bool RenameLockedFile(int, const std::string& path, const std::string& target) {
  return rename(path.c_str(), target.c_str()) == 0;
}

void AllowMoveByName(TFileHandle&) {}

bool RemoveLockedFile(int, const std::string& path) { return unlink(path.c_str()) == 0; }

bool RemoveStaleTempFiles(int folder, const std::function<bool(std::string_view)>& is_temp_name,
                          std::vector<std::string>* left) {
  // The listing reads through a descriptor of its own, so `folder` keeps its position.
  int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return false;
  std::unique_ptr<DIR, CloseDir> dir(fdopendir(listing));
  if (!dir) {
    close(listing);
    return false;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (!entry) return errno == 0;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const bool may_be_temp = entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN;
    if (may_be_temp && is_temp_name(name) && RemoveIfStale(folder, entry->d_name)) continue;
    if (left) left->emplace_back(name);
  }
}

void RemoveStaleTempFiles(const std::string& folder,
                          const std::function<bool(std::string_view)>& is_temp_name) {
  TFileHandle dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) RemoveStaleTempFiles(dir.Get(), is_temp_name);
}
