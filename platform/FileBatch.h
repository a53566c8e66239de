#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/FileIO.h"
#include "platform/PlatformTypes.h"
#include "platform/WorkShare.h"

// How the permission bits of a file written by a batch are chosen: a file
// that replaces another keeps the replaced file's bits; a new one is created
// with `new_file` (the umask applies); the replaced file is one that was there
// when the batch first met its folder, which it lists once then. An
// executable file gets execute bits wherever it has read bits, in both cases,
// so a program always runs.
struct TFileModeRule {
  TPermissionBits new_file = 0666;
  bool executable = false;
};

// Files that replace their targets together, each one the old or the new one
// after a crash at any moment, with the flushes paid once for all: every file
// is written to a temporary file beside its target that gets a name only when
// it is placed, so that a writer killed leaves nothing behind (see
// StaleTempFiles.h), and Place() flushes them together (one syncfs() per local
// disk file system, else one fsync() per file), gives each new file its
// target's name or renames it over its target from a (locked) temporary name,
// then flushes each folder that changed once.
//
// At most `open_limit` descriptors (files and folders) are held, by default
// half of what the process may still open. When a file would need more, the
// files finished so far are flushed and renamed first; the folders are then
// still flushed once at the end, unless they take half of the room themselves.
// A caller that knows how many files it will add says so (`expected_files`):
// the batch then makes room for them at once.
//
// Failures throw std::system_error naming the target.
struct TFileBatchSize {
  size_t expected_files = 0;  // 0: not known
  size_t open_limit = 0;      // 0: half of what the process may still open
};

class TFileBatch {
 public:
  explicit TFileBatch(TFileBatchSize size = {});
  ~TFileBatch();  // removes every temporary file not placed
  TFileBatch(const TFileBatch&) = delete;
  TFileBatch& operator=(const TFileBatch&) = delete;
  // Begins the file `name` in the open folder `folder`; `shown` names it in
  // errors. The first time the batch meets a folder it removes the stale
  // temporary files there. A file begun before and not finished is dropped.
  void Begin(TFileDescriptor folder, const std::string& name, const std::string& shown,
             TFileModeRule mode = {});
  // Begins, writes and finishes the file `name` with `bytes` in one step,
  // with `written` as its time of last writing (none: the time it is
  // written). The file is made and written on one of a few threads of the
  // batch while the caller goes on; its failure is thrown by a later call,
  // and it and the files added after it are then dropped.
  void Add(TFileDescriptor folder, const std::string& name, const std::string& shown, std::vector<char> bytes,
           std::optional<time_t> written, TFileModeRule mode = {});
  // Appends to the file begun last.
  void Write(const void* data, size_t size);
  // The descriptor of the file begun last, for its times.
  TFileDescriptor File() const;
  // The file begun last is complete and will be placed with the others.
  void Finish();
  // The file begun last is dropped.
  void Abandon();
  // A folder whose entries changed besides the batch's files (a folder was
  // made in it): it is flushed with the placement.
  void FlushWithPlacement(TFileDescriptor folder);
  // Called with the `shown` names of the finished files before any of them
  // is renamed, also when files are placed early to make room; when it
  // throws, the exception goes to the caller and none of them is placed.
  void BeforePlacing(std::function<void(const std::vector<std::string>& shown)> hook) {
    before_placing_ = std::move(hook);
  }
  // Flushes every finished file, renames each over its target, and flushes
  // each folder that changed. Large batches may do this on a few threads,
  // folder by folder; within a folder the files go in the order they were
  // begun. When a flush or a rename fails, the files renamed before stay and
  // the others are dropped.
  void Place();

 private:
  // The names a folder may hold: those found when the batch first met it,
  // and those the batch began there since. A name outside them needs no look
  // at the disk to be known as new.
  struct KnownNames {
    bool listed = false;  // else every name may be there
    std::unordered_set<std::string> names;
  };
  struct Folder {
    TFileHandle fd;
    TFileIdentity identity;
    bool changed;
    bool one_flush_serves_all;  // one syncfs() flushes every file in it
    KnownNames* known = nullptr;
  };
  struct Pending {
    size_t folder;
    std::string temp, name, shown;  // temp: empty while the file has no name
    TFileHandle fd;
    uint64_t written = 0, sent_to_disk = 0;
    bool new_name = false;     // nothing had the target's name when the file was begun
    TFileDescriptor dir = -1;  // the folder's descriptor
    bool replaces = false;     // a file had the target's name when the file was begun
    TPermissionBits bits = 0;
    std::exception_ptr failure;  // of the background write
  };

  // Below this many files per thread, flushing and naming stay on one thread.
  static constexpr size_t kFilesPerWorker = 64;
  static constexpr size_t kFilesBeforeReserving = 32;
  // Bytes of added files that may wait for their writing.
  static constexpr size_t kBytesInTheBackground = size_t(16) << 20;

  static size_t DefaultOpenLimit();
  // Makes room for `files` open files at once (at most the batch's limit).
  void ReserveDescriptors(size_t files);
  size_t FolderIndex(TFileDescriptor folder, bool changed);
  bool MayExist(Folder& folder, const std::string& name);
  Pending Prepare(TFileDescriptor folder, const std::string& name, const std::string& shown,
                  TFileModeRule mode);
  static void Create(Pending& file);
  Pending& Keep(Pending file);
  void ReportBackgroundFailure();
  static void RemoveTempName(Pending& file);
  void DropCurrent();
  void MakeRoomFor(size_t descriptors);
  void FlushFiles();
  void NameOrRename(Pending& file);
  void PlaceFinished(bool release_folders);
  void DropFiles();
  void ReleaseFolders();
  void RunBeforePlacing() const;

  size_t open_limit_;
  std::vector<Folder> folders_;
  // Finished ones, then the one being written. A deque, so that files
  // written in the background stay where they are as others are added.
  std::deque<Pending> files_;
  std::unique_ptr<TBackgroundWork> background_;
  std::atomic<bool> background_failed_{false};
  bool writing_ = false;
  bool reserved_ = false;
  // Folders met, already rid of stale temporaries.
  std::map<TFileIdentity, KnownNames> met_;
  std::function<void(const std::vector<std::string>&)> before_placing_;
};
