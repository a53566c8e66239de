#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/StaleTempFiles.h"

namespace {

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path, int err = errno) {
  throw std::system_error(err, std::generic_category(), what + " " + path.string());
}

std::filesystem::path Folder(const std::filesystem::path& p) {
  auto parent = p.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

void SyncFolder(const std::filesystem::path& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);  // best effort: some file systems refuse fsync on folders
    close(fd);
  }
}

}  // namespace

TAtomicFile::TAtomicFile(const std::filesystem::path& target) : target_(target) {
  folder_ = TFileHandle(open(Folder(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_) Fail("cannot create a file in the folder of", target);
  const std::string target_name = target.filename().string();
  // A writer of this target killed between naming its file and the rename
  // left it behind; nobody else sweeps folders such as Documents.
  RemoveStaleTempFiles(folder_.Get(), [&](std::string_view name) { return IsPartNameOf(name, target_name); });
  // Created with 0666 so that the process umask applies to a new file
  // without changing the umask, which would race with other threads.
  // Unnamed until Commit() where the file system allows it, so that a kill
  // while it is written leaves nothing beside the target.
  fd_ = CreateUnnamedTempFile(folder_.Get(), 0666);
  if (!fd_) {
    std::string name;
    fd_ = CreateLockedTempFile(
        folder_.Get(), [&] { return PartNameBeside(target_name); }, 0666, name);
    if (!fd_) Fail("cannot create a file in the folder of", target);
    temp_ = Folder(target) / name;
  }
  // A replaced file keeps the permissions it had.
  struct stat old {};
  if (stat(target.c_str(), &old) == 0) fchmod(fd_.Get(), old.st_mode & 07777);
}

TAtomicFile::~TAtomicFile() {
  // Removed while still locked, so that no cleaner takes it for a leftover.
  if (fd_ && !temp_.empty()) unlinkat(folder_.Get(), temp_.filename().c_str(), 0);
}

void TAtomicFile::Write(const void* data, size_t size) {
  if (!WriteAll(fd_.Get(), data, size)) Fail("cannot write", target_);
}

void TAtomicFile::Commit() {
  if (fsync(fd_.Get()) != 0) Fail("cannot flush", target_);
  if (temp_.empty()) {
    const std::string target_name = target_.filename().string();
    // A target not there yet gets the file itself: nothing is ever left under
    // a temporary name then.
    if (LinkUnnamedFile(fd_.Get(), folder_.Get(), target_name)) {
      fd_.Close();
      SyncFolder(Folder(target_));
      return;
    }
    if (errno != EEXIST) Fail("cannot create", target_);
    std::string name;
    if (!NameUnnamedTempFile(
            fd_.Get(), folder_.Get(), [&] { return PartNameBeside(target_name); }, name))
      Fail("cannot name the new file for", target_);
    temp_ = Folder(target_) / name;
  }
  // Renamed while the lock is held: a closed temporary file is fair game for a cleaner.
  if (rename(temp_.c_str(), target_.c_str()) != 0) Fail("cannot replace", target_);
  fd_.Close();  // after a successful fsync a failing close loses nothing
  SyncFolder(Folder(target_));
}

void WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
  TAtomicFile file(target);
  file.Write(bytes);
  file.Commit();
}
