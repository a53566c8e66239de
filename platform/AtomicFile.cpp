#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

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
  std::string pattern = (Folder(target) / ("." + target.filename().string() + ".part-XXXXXX")).string();
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) Fail("cannot create a file in the folder of", target);
  temp_ = pattern;
  // A replaced file keeps the permissions it had; a new one gets the usual ones.
  struct stat old {};
  mode_t mode = stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : mode_t(0666 & ~[] {
    mode_t m = umask(0);
    umask(m);
    return m;
  }());
  fchmod(fd_, mode);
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
    if (n <= 0) Fail("cannot write", target_);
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

void ReplaceFileWith(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (rename(source.c_str(), target.c_str()) == 0) {
    SyncFolder(Folder(target));
    return;
  }
  if (errno != EXDEV) Fail("cannot move " + source.string() + " to", target);
  int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail("cannot open", source);
  try {
    TAtomicFile out(target);
    char buf[1 << 16];
    ssize_t n;
    while ((n = read(in, buf, sizeof buf)) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail("cannot read", source);
      out.Write(buf, size_t(n));
    }
    out.Commit();
  } catch (...) {
    close(in);
    throw;
  }
  close(in);
  unlink(source.c_str());
}
