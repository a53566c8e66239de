#pragma once
// The installation a crash test updates: an older release laid out as a user
// has it, the newer release served for it, and the check of what a run left.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What a file of the installation may be: its bytes in the installed
// release (none: not there) and in the served one.
struct TTrackedFile {
  std::filesystem::path path;
  std::optional<std::string> old_bytes;
  std::string new_bytes;
};

class TCrashInstallation {
 public:
  // `root` holds the installation (app/, data/, home/); `temp` is the
  // TMPDIR of the runs, on another file system or not.
  TCrashInstallation(std::filesystem::path root, std::filesystem::path temp);

  // Makes the newer release in `release` (the folder served as `base_url`)
  // and remembers its files; the updater found in `build_bin` is installed.
  void MakeRelease(const std::filesystem::path& release, const std::string& base_url,
                   const std::filesystem::path& build_bin, const std::string& host,
                   const std::filesystem::path& ca_bundle);
  // The TMPDIR of the runs from now on.
  void UseTemp(std::filesystem::path temp) { temp_ = std::move(temp); }
  // Lays out the older release afresh, with nothing left of earlier runs.
  void Reset() const;

  // What is wrong with the installation after a run that may have been
  // killed: a file neither the old nor the new one, a temporary file outside
  // the private temporary folder, a file nobody put there. One exception is
  // counted in `waiting`, not reported: a complete new file under its
  // temporary name beside its target, which a kill between its naming and
  // its rename leaves (no call puts an unnamed file over a name) and which
  // the next run removes.
  std::vector<std::string> ProblemsAfterKill(int& waiting) const;
  // What is wrong after a run that completed: anything but the new release.
  std::vector<std::string> ProblemsAfterCompletion() const;
  // Does what the next start of the updater does before anything else: an
  // update cut off is put back, or completed when its manifest is written.
  void RecoverAsTheNextStart() const;
  // What is wrong with the installation as a release: files of both, or a
  // manifest that does not describe the files there.
  std::vector<std::string> ReleaseProblems() const;

  std::filesystem::path Updater() const { return root_ / "app/KVUpdate.exe"; }
  std::map<std::string, std::string> Environment() const;
  std::filesystem::path PrivateTemp() const;

 private:
  std::vector<std::string> Problems(bool complete, int* waiting) const;
  bool IsCompleteNewFile(const std::filesystem::path& path) const;

  std::filesystem::path root_, temp_, build_bin_;
  std::string ini_;
  std::vector<TTrackedFile> files_;
};
