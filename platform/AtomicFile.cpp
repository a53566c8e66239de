#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

namespace {

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path, int err = errno) {
  throw std::system_error(err, std::generic_category(), what + " " + path.string());
}

std::filesystem::path Folder(const std::filesystem::path& p) {
  auto parent = p.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// ".<name>.part-XXXXXX" beside the target; a long name is shortened so that
// the temporary name stays within the file system's name limit.
std::filesystem::path TempNameBeside(const std::filesystem::path& target) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name = "." + target.filename().string().substr(0, 200) + ".part-";
  for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return Folder(target) / name;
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
  // Created through open() so that the process umask applies to a new file
  // without changing the umask, which would race with other threads.
  for (int attempt = 0; fd_ < 0; ++attempt) {
    temp_ = TempNameBeside(target);
    fd_ = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && (errno != EEXIST || attempt == 100)) Fail("cannot create a file in the folder of", target);
  }
  // A replaced file keeps the permissions it had.
  struct stat old {};
  if (stat(target.c_str(), &old) == 0) fchmod(fd_, old.st_mode & 07777);
}

TAtomicFile::~TAtomicFile() {
  if (fd_ >= 0) {
    close(fd_);
    unlink(temp_.c_str());
  }
}

void TAtomicFile::Write(const void* data, size_t size) {
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("cannot write", target_, n < 0 ? errno : EIO);
    p += n;
    size -= size_t(n);
  }
}

void TAtomicFile::Commit() {
  if (fsync(fd_) != 0) Fail("cannot flush", target_);
  if (close(fd_) != 0) {
    fd_ = -1;
    unlink(temp_.c_str());
    Fail("cannot close", target_);
  }
  fd_ = -1;
  if (rename(temp_.c_str(), target_.c_str()) != 0) {
    int err = errno;
    unlink(temp_.c_str());
    Fail("cannot replace", target_, err);
  }
  SyncFolder(Folder(target_));
}

void WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
  TAtomicFile file(target);
  file.Write(bytes);
  file.Commit();
}
