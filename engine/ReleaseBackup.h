#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// An update replaces files in three steps of three makers (the engine's
// moves, the window's packages, the restart helper's copies), and a failure
// or a kill between them would leave a release of both. So every file an
// update replaces is kept first (a hard link in a backup folder beside it,
// or a flushed copy where links are refused) and a journal lists them, each
// on disk before its file is replaced (the folder that keeps the installed manifest holds the journal).
// The update is over once the installed manifest names its run:
// then the backup goes. Until then, putting back what the journal lists
// gives the previous release whole, as often as a cut-off putting back is
// done again.
inline constexpr const char* kBackupFolderName = "KVUpdate-backup";

// A file an update places; `sha256` empty: not known before it is placed.
struct TPlacedFile {
  std::string path;
  std::string sha256;
};

class TReleaseBackup {
 public:
  // The journal is in the backup folder of `folder`, which ends in its delimiter.
  explicit TReleaseBackup(const std::string& folder);

  // Reads the journal an earlier update left; false when there is none.
  bool Load();
  // A new journal for the update `run`, whose manifest goes to
  // `manifest_path`; `kept` describes the release it replaces.
  void Begin(const std::string& run, const std::string& manifest_path, const std::string& kept);
  // Keeps what these files replace, once per file in an update; on disk when
  // it returns. Throws std::system_error: nothing of them may be placed then.
  void Keep(const std::vector<TPlacedFile>& files);
  // Puts back every file kept (a file that was new goes), then drops the
  // backup; false when the update had replaced nothing yet.
  bool RollBack();
  // True when the manifest names this update: it is complete.
  bool Committed() const;
  // Removes the journal, then the kept files.
  void Drop();

  const std::string& Run() const { return run_; }
  const std::string& ManifestPath() const { return manifest_; }
  const std::string& KeptRelease() const { return kept_release_; }
  // The files placed, each once, with the last digest it was given.
  const std::vector<TPlacedFile>& Placed() const { return placed_; }
  // Where the engine leaves the manifest that the restart helper completes.
  std::string PendingManifestPath() const { return folder_ + "manifest.pending"; }

 private:
  struct TKept {
    std::string backup;  // empty: the target was new
    std::string target;
  };
  std::string JournalPath() const { return folder_ + "journal"; }
  std::string BackupFolderFor(const std::string& target);
  std::string KeepOne(const std::string& target);
  void Append(const std::string& lines);
  void NotePlaced(const TPlacedFile& file);

  std::string app_folder_, folder_;
  std::string run_, manifest_, kept_release_;
  std::vector<TKept> kept_;
  std::set<std::string> kept_targets_;
  std::vector<TPlacedFile> placed_;
  std::map<std::string, size_t> placed_index_;
  std::set<std::string> backup_folders_;  // met in this process, cleared of what earlier updates left
};
