#include "platform/FileBatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <system_error>

#include "platform/FileIO.h"
#include "platform/StaleTempFiles.h"
#include "platform/WorkShare.h"
#include "platform/posix/FileSystemFlush.h"

namespace {

// Data is handed to the disk in pieces of this size while a large file is
// still being written, so that the flush at placement waits only for the tail.
constexpr uint64_t kWritebackPiece = uint64_t(8) << 20;

[[noreturn]] void Fail(const std::string& what, const std::string& shown, int err = errno) {
  throw std::system_error(err, std::generic_category(), what + " " + shown);
}

TPermissionBits WithExecuteWhereRead(TPermissionBits mode) { return mode | ((mode & 0444) >> 2); }

void StartWriteback(int fd, uint64_t from, uint64_t to) {
  if (to > from) sync_file_range(fd, off_t(from), off_t(to - from), SYNC_FILE_RANGE_WRITE);
}

// Descriptors the process has open now; 0 when that cannot be told.
size_t OpenDescriptors() {
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return 0;
  size_t count = 0;
  while (const dirent* entry = readdir(fds))
    if (entry->d_name[0] != '.') ++count;
  closedir(fds);
  return count;
}

}  // namespace

size_t TFileBatch::DefaultOpenLimit() {
  // Half of what the process may still open, so the rest of the program keeps enough.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 64;
  if (limit.rlim_cur == RLIM_INFINITY) return 4096;
  const size_t open_now = std::min<size_t>(OpenDescriptors(), size_t(limit.rlim_cur));
  return std::clamp<size_t>((size_t(limit.rlim_cur) - open_now) / 2, 16, 4096);
}

TFileBatch::~TFileBatch() {
  background_.reset();  // every file begun has its descriptor, or none
  for (Pending& file : files_) RemoveTempName(file);
}

// A file not placed leaves no name behind; an unnamed one has none.
void TFileBatch::RemoveTempName(Pending& file) {
  if (!file.temp.empty()) unlinkat(file.dir, file.temp.c_str(), 0);
  file.temp.clear();
}

size_t TFileBatch::FolderIndex(TFileDescriptor folder, bool changed) {
  struct stat st {};
  if (fstat(folder, &st) != 0) Fail("cannot look at a folder", "for the batch");
  const TFileIdentity identity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
  for (size_t i = 0; i < folders_.size(); ++i)
    if (folders_[i].identity == identity) {
      folders_[i].changed |= changed;
      return i;
    }
  auto [met, first_time] = met_.try_emplace(identity);
  if (first_time) {
    std::vector<std::string> left;
    met->second.listed = RemoveStaleTempFiles(folder, IsPartName, &left);
    met->second.names.insert(std::make_move_iterator(left.begin()), std::make_move_iterator(left.end()));
  }
  TFileHandle own(fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (!own) Fail("cannot keep a folder", "for the batch");
  const bool whole = OneFlushServesTheFileSystem(own.Get());
  folders_.push_back({std::move(own), identity, changed, whole, &met->second});
  return folders_.size() - 1;
}

// Another program may add a name after the listing, as it may after any look
// before placement: placing then renames over what it added.
bool TFileBatch::MayExist(Folder& folder, const std::string& name) {
  if (!folder.known->listed) return true;
  return !folder.known->names.insert(name).second;
}

// Once the process has threads, each growth of its descriptor table waits for
// every processor to pass a quiet point (an RCU grace period, many
// milliseconds), and the table doubles from 64 entries; so a batch that grows
// beyond a few dozen files reserves its whole limit, and one told its count
// reserves that when it is made, before the caller's threads start.
void TFileBatch::ReserveDescriptors(size_t files) {
  reserved_ = true;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 2) return;
  const uint64_t highest =
      std::min<uint64_t>(OpenDescriptors() + std::min(files, open_limit_), uint64_t(limit.rlim_cur) - 1);
  // The table grows to hold the descriptor asked for; it never shrinks.
  TFileHandle probe(open("/", O_PATH | O_CLOEXEC));
  if (probe)
    TFileHandle highest_one(fcntl(probe.Get(), F_DUPFD_CLOEXEC, int(std::min<uint64_t>(highest, INT_MAX))));
}

TFileBatch::Pending TFileBatch::Prepare(TFileDescriptor folder, const std::string& name,
                                        const std::string& shown, TFileModeRule mode) {
  ReportBackgroundFailure();
  DropCurrent();
  MakeRoomFor(2);  // one file and perhaps its folder
  const size_t index = FolderIndex(folder, false);
  Pending file;
  file.folder = index;
  file.name = name;
  file.shown = shown;
  file.dir = folders_[index].fd.Get();
  struct stat old {};
  const bool exists =
      MayExist(folders_[index], name) && fstatat(file.dir, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && S_ISDIR(old.st_mode)) Fail("cannot replace the folder", shown, EISDIR);
  // A link in the target's place is replaced, and says nothing about the bits.
  file.replaces = exists && S_ISREG(old.st_mode);
  file.bits = file.replaces ? old.st_mode & 07777 : mode.new_file & 0777;
  if (mode.executable) file.bits = WithExecuteWhereRead(file.bits);
  file.new_name = !exists;
  return file;
}

// Touches nothing of the batch but `file`: it may run on a background thread.
void TFileBatch::Create(Pending& file) {
  const TPermissionBits first_bits = file.replaces ? 0600 : file.bits;
  file.fd = CreateUnnamedTempFile(file.dir, first_bits);
  if (!file.fd)
    file.fd = CreateLockedTempFile(
        file.dir, [&] { return PartNameBeside(file.name); }, first_bits, file.temp);
  if (!file.fd) Fail("cannot create a file in the folder of", file.shown);
  // Not subject to the umask: the replaced file had these bits already.
  if (file.replaces) fchmod(file.fd.Get(), file.bits);
}

void TFileBatch::Begin(TFileDescriptor folder, const std::string& name, const std::string& shown,
                       TFileModeRule mode) {
  Pending file = Prepare(folder, name, shown, mode);
  Create(file);
  Keep(std::move(file));
  writing_ = true;
}

void TFileBatch::Add(TFileDescriptor folder, const std::string& name, const std::string& shown,
                     std::vector<char> bytes, std::optional<time_t> written, TFileModeRule mode) {
  if (!background_)
    background_ = std::make_unique<TBackgroundWork>(WorkersFor(SIZE_MAX, 1), kBytesInTheBackground);
  Pending& file = Keep(Prepare(folder, name, shown, mode));
  const size_t weight = bytes.size();
  try {
    // The deque keeps `file` where it is while files are added behind it.
    background_->Post(
        [this, &file, bytes = std::move(bytes), written] {
          try {
            Create(file);
            if (!WriteAll(file.fd.Get(), bytes.data(), bytes.size())) Fail("cannot write", file.shown);
            file.written = bytes.size();
            if (written) SetWriteTime(file.fd.Get(), written);
          } catch (...) {
            file.failure = std::current_exception();
            background_failed_ = true;
          }
        },
        weight);
  } catch (...) {
    files_.pop_back();  // never posted: nothing else refers to it
    throw;
  }
}

TFileBatch::Pending& TFileBatch::Keep(Pending file) {
  files_.push_back(std::move(file));
  if (files_.size() == kFilesBeforeReserving && !reserved_) ReserveDescriptors(open_limit_);
  return files_.back();
}

// A file written in the background that failed ends the batch there, as if
// its Add() had thrown: it and the files after it are dropped, and the
// failure is thrown once, by the first call that learns of it.
void TFileBatch::ReportBackgroundFailure() {
  if (!background_failed_) return;
  background_->Wait();
  background_failed_ = false;
  const auto failed =
      std::find_if(files_.begin(), files_.end(), [](const Pending& f) { return bool(f.failure); });
  if (failed == files_.end()) return;
  const std::exception_ptr failure = failed->failure;
  for (auto it = failed; it != files_.end(); ++it) RemoveTempName(*it);
  files_.erase(failed, files_.end());
  writing_ = false;
  std::rethrow_exception(failure);
}

void TFileBatch::Write(const void* data, size_t size) {
  Pending& file = files_.back();
  if (!WriteAll(file.fd.Get(), data, size)) Fail("cannot write", file.shown);
  file.written += size;
  if (file.written - file.sent_to_disk >= kWritebackPiece) {
    StartWriteback(file.fd.Get(), file.sent_to_disk, file.written);
    file.sent_to_disk = file.written;
  }
}

void TFileBatch::DropCurrent() {
  if (!writing_) return;
  RemoveTempName(files_.back());
  files_.pop_back();
  writing_ = false;
}

// The flush of many files waits mostly for the processor work of handing
// their data to the disk (on ext4 that is where the blocks are allocated),
// which runs in one kernel thread under syncfs(). Several threads start it
// side by side first; syncfs() then waits for it and commits.
void TFileBatch::FlushFiles() {
  ShareWork(files_.size(), WorkersFor(files_.size(), kFilesPerWorker), [this](size_t i, const auto&) {
    const Pending& file = files_[i];
    if (folders_[file.folder].one_flush_serves_all)
      StartWriteback(file.fd.Get(), file.sent_to_disk, file.written);
    else if (fsync(file.fd.Get()) != 0)
      Fail("cannot flush", file.shown);
  });
  std::vector<uint64_t> synced;
  for (const Pending& file : files_) {
    const Folder& folder = folders_[file.folder];
    if (folder.one_flush_serves_all &&
        std::find(synced.begin(), synced.end(), folder.identity.device) == synced.end()) {
      if (syncfs(folder.fd.Get()) != 0) Fail("cannot flush", file.shown);
      synced.push_back(folder.identity.device);
    }
  }
}

void TFileBatch::NameOrRename(Pending& file) {
  Folder& folder = folders_[file.folder];
  // Named only now: a kill before leaves no file, a kill after the name the
  // file itself, complete, for the next cleaner.
  if (file.temp.empty()) {
    // A name nothing had when the file was begun gets the file itself: one
    // step instead of a name and a rename.
    if (file.new_name && LinkUnnamedFile(file.fd.Get(), folder.fd.Get(), file.name)) {
      folder.changed = true;
      return;
    }
    if (file.new_name && errno != EEXIST) Fail("cannot create", file.shown);
    if (!NameUnnamedTempFile(
            file.fd.Get(), folder.fd.Get(), [&] { return PartNameBeside(file.name); }, file.temp)) {
      file.temp.clear();
      Fail("cannot name the new file of", file.shown);
    }
  }
  if (renameat(folder.fd.Get(), file.temp.c_str(), folder.fd.Get(), file.name.c_str()) != 0)
    Fail("cannot replace", file.shown);
  file.temp.clear();
  folder.changed = true;
}

// A rename is durable once its folder is flushed; until then a crash leaves
// the old file, which is just as whole as the new one.
void TFileBatch::PlaceFinished(bool release_folders) {
  if (background_) background_->Wait();
  std::exception_ptr failure;
  try {
    ReportBackgroundFailure();
  } catch (...) {
    failure = std::current_exception();  // thrown once the files before it are placed
  }
  try {
    // Every file's data is on disk before any rename can reach the disk.
    FlushFiles();
    // Folders side by side, each one's files in the order they were begun
    // (the later of two with one name wins); a failure stops them all.
    std::vector<std::vector<size_t>> in_folder(folders_.size());
    for (size_t i = 0; i < files_.size(); ++i) in_folder[files_[i].folder].push_back(i);
    ShareWork(in_folder.size(), WorkersFor(files_.size(), kFilesPerWorker),
              [this, &in_folder](size_t folder, const std::atomic<bool>& stop) {
                for (size_t i : in_folder[folder]) {
                  if (stop) return;
                  NameOrRename(files_[i]);
                  files_[i].fd.Close();  // here, on the worker: thousands of closes take a while too
                }
              });
  } catch (...) {
    DropFiles();
    ReleaseFolders();
    throw;
  }
  DropFiles();
  if (release_folders) ReleaseFolders();
  if (failure) std::rethrow_exception(failure);
}

void TFileBatch::DropFiles() {
  for (Pending& file : files_) RemoveTempName(file);
  files_.clear();
  writing_ = false;
}

void TFileBatch::ReleaseFolders() {
  for (const Folder& folder : folders_)
    if (folder.changed) fsync(folder.fd.Get());  // best effort: some file systems refuse it on folders
  folders_.clear();
}
