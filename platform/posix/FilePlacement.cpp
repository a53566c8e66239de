#include "platform/FilePlacement.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <system_error>

#include "platform/FileIO.h"
#include "platform/PathRoutines.h"
#include "platform/StaleTempFiles.h"
#include "platform/WorkShare.h"
#include "platform/posix/FileSystemFlush.h"

namespace {

[[noreturn]] void Fail(const std::string& what, int err = errno) {
  throw std::system_error(err, std::generic_category(), what);
}

// The folder a bare name is in is the current one.
std::string OpenableFolder(const std::string& folder) { return folder.empty() ? "." : folder; }

void SyncFolderOf(const std::string& path) { SyncFolder(OpenableFolder(ParentFolder(path))); }

// The rename is only as durable as the data it puts in place.
void Flush(const std::string& path) {
  TFileHandle file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file) Fail("cannot open " + path);
  if (fsync(file.Get()) != 0) Fail("cannot flush " + path);
}

// A replaced file keeps its bits, whatever the new file arrived with.
void TakeBitsOf(const std::string& target, int fd_or_minus, const std::string& path) {
  struct stat old {};
  if (stat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
  const int r =
      fd_or_minus >= 0 ? fchmod(fd_or_minus, old.st_mode & 07777) : chmod(path.c_str(), old.st_mode & 07777);
  if (r != 0) Fail("cannot set the permissions of " + path);
}

struct TCopy {
  std::string path;
  TFileHandle lock;  // held until the copy has been renamed
};

// A flushed copy of `source` beside `target`, with the source's bits (or the
// target's, when it has one and `keep_target_bits`).
TCopy CopyBeside(const std::string& source, const std::string& target, bool keep_target_bits, bool flush) {
  TFileInfo st;
  TFileHandle in = OpenRegularFileForReading(source, &st);
  if (!in) Fail("cannot open " + source);
  // Locked like every temporary file beside a target, so that a cleaner
  // knows it is in use and removes it only once its writer is gone.
  const std::string folder = ParentFolder(target);
  TFileHandle dir(open(OpenableFolder(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) Fail("cannot open the folder of " + target);
  const std::string base = target.substr(folder.size());
  const auto make_name = [&base] { return PartNameBeside(base); };
  const auto beside = [&folder](const std::string& name) { return folder + name; };
  // Unnamed until it is complete, where the file system allows it, so that a
  // copier killed on the way leaves nothing beside the target.
  std::string name;
  TFileHandle out = CreateUnnamedTempFile(dir.Get(), st.permissions & 0777);
  const bool unnamed = bool(out);
  if (!unnamed) out = CreateLockedTempFile(dir.Get(), make_name, st.permissions & 0777, name);
  if (!out) Fail("cannot create a file in the folder of " + target);
  std::string temp = unnamed ? "the copy for " + target : beside(name);
  try {
    if (fchmod(out.Get(), mode_t(st.permissions)) != 0) Fail("cannot set the permissions of " + temp);
    if (keep_target_bits) TakeBitsOf(target, out.Get(), temp);
    static constexpr size_t kBlock = 1 << 16;
    char buf[kBlock];
    for (;;) {
      const ssize_t n = ReadFully(in.Get(), buf, kBlock);
      if (n < 0) Fail("cannot read " + source);
      if (n > 0 && !WriteAll(out.Get(), buf, size_t(n))) Fail("cannot write " + temp);
      if (size_t(n) < kBlock) break;
    }
    if (flush && fsync(out.Get()) != 0) Fail("cannot flush " + temp);
    TFileHandle probe(dup(out.Get()));  // reports what a close would
    if (!probe || !probe.Close()) Fail("cannot write " + temp);
    if (unnamed) {
      if (!NameUnnamedTempFile(out.Get(), dir.Get(), make_name, name)) Fail("cannot name " + temp);
      temp = beside(name);
    }
  } catch (...) {
    if (!unnamed) unlink(temp.c_str());
    throw;
  }
  return {temp, std::move(out)};
}

}  // namespace

void SyncFolder(const std::string& folder) {
  TFileHandle dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) fsync(dir.Get());
}

void FlushFilesTogether(const std::vector<std::string>& paths) {
  // One flush of a file system also waits for whatever any other program wrote
  // there; a few files flushed each on its own, side by side, wait only for
  // their own data.
  constexpr size_t kFewFiles = 16;
  if (paths.size() <= kFewFiles) {
    ShareWork(paths.size(), WorkersFor(paths.size(), 1), [&](size_t i, const auto&) { Flush(paths[i]); });
    return;
  }
  // One open folder per file system flushed at the end, found by its device.
  std::map<dev_t, TFileHandle> file_systems;
  for (const std::string& path : paths) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) Fail("cannot flush " + path);
    if (file_systems.count(st.st_dev)) continue;
    TFileHandle file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file) Fail("cannot open " + path);
    if (OneFlushServesTheFileSystem(file.Get()))
      file_systems.emplace(st.st_dev, std::move(file));
    else if (fsync(file.Get()) != 0)
      Fail("cannot flush " + path);
  }
  for (const auto& [device, file] : file_systems)
    if (syncfs(file.Get()) != 0) Fail("cannot flush the files beside " + paths.front());
}

void ReplaceFile(const std::string& source, const std::string& target, TPlacementFlush flush) {
  const bool flush_file = flush == TPlacementFlush::kFileAndFolder || flush == TPlacementFlush::kFileOnly;
  const bool flush_folder = flush == TPlacementFlush::kFileAndFolder;
  TakeBitsOf(target, -1, source);
  // Flushed where it is, so that a copy to another file system reads clean data.
  if (flush_file) Flush(source);
  if (rename(source.c_str(), target.c_str()) == 0) {
    if (flush_folder) SyncFolderOf(target);
    return;
  }
  if (errno != EXDEV) Fail("cannot move " + source + " to " + target);
  const TCopy copy = CopyBeside(source, target, true, flush != TPlacementFlush::kNothing);
  if (rename(copy.path.c_str(), target.c_str()) != 0) {
    const int err = errno;
    unlink(copy.path.c_str());
    Fail("cannot replace " + target, err);
  }
  if (flush_folder) SyncFolderOf(target);
  unlink(source.c_str());
}

void CopyReplacing(const std::string& source, const std::string& target) {
  const TCopy copy = CopyBeside(source, target, true, true);
  if (rename(copy.path.c_str(), target.c_str()) != 0) {
    const int err = errno;
    unlink(copy.path.c_str());
    Fail("cannot replace " + target, err);
  }
  SyncFolderOf(target);
}

void MoveWithoutReplacing(const std::string& source, const std::string& target) {
  Flush(source);
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    SyncFolderOf(target);
    return;
  }
  // EINVAL: a file system without the flag; link() gives the same guarantee.
  if (errno != EXDEV && errno != EINVAL) Fail("cannot move " + source + " to " + target);
  const bool same_fs = errno == EINVAL;
  const TCopy copy = same_fs ? TCopy{source, {}} : CopyBeside(source, target, false, true);
  if (link(copy.path.c_str(), target.c_str()) != 0) {
    const int err = errno;
    if (!same_fs) unlink(copy.path.c_str());
    Fail("cannot move " + source + " to " + target, err);
  }
  SyncFolderOf(target);
  if (!same_fs) unlink(copy.path.c_str());
  unlink(source.c_str());
}

std::optional<TFileIdentity> FileIdentity(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return TFileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

bool SameFile(const std::string& a, const std::string& b) {
  const auto ia = FileIdentity(a);
  return ia && ia == FileIdentity(b);
}
