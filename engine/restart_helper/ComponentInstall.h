#pragma once
#include <sys/types.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/ReleaseBackup.h"
#include "engine/restart_helper/HelperLog.h"
#include "platform/FilePlacement.h"

// How a component is installed: by the first rule that fits its name.
enum class TComponentRule {
  kReplacementCopy,  // its only "_NEW" ends it: copied over the file without the suffix
  kInstructionFile,  // ".INF": names further components and the folders they go to
  kPatch,            // ".PAT": applied by the patch utility
  kCabinet,          // ".CAB": extracted into the target folder
  kProgram,          // ".EXE": run to its end
  kCompressed,       // anything else: expanded when it is MS-compress
};
TComponentRule RuleForComponent(std::string_view name);

// True when the name can only name a file of the folder it is joined to: no
// '/', '\' or "..", and a base (for a replacement copy the name without
// "_NEW") that is neither empty nor "." or "..".
bool IsPlainComponentName(std::string_view name);

// Instruction files name further instruction files, and each other: each is
// read at most once in a run, and these bound the reading.
inline constexpr int kMaxInstructionNesting = 8;      // files being read at once
inline constexpr int kMaxInstructionFiles = 256;      // files read in one run
inline constexpr int kMaxInstructionEntries = 10000;  // entries installed in one run

// Installs components from the folder the engine left them in. Every failure
// stays with its component: it is logged (when logging) and the next
// component is installed all the same.
class TComponentInstaller {
 public:
  TComponentInstaller(const THelperLog& log, std::string app_folder)
      : log_(log), app_folder_(std::move(app_folder)) {}

  // `source` ends in '/'; `target` ends in '/' or is empty (the current folder).
  void Install(const std::string& name, const std::string& source, const std::string& target);
  // Each file a copy replaces is kept in `backup` first.
  void KeepIn(TReleaseBackup* backup) { backup_ = backup; }
  // A replacement copy failed: the release is not whole.
  bool CopyFailed() const { return copy_failed_; }

 private:
  void CopyReplacement(const std::string& name, const std::string& source, const std::string& target);
  void ReadInstructionFile(const std::string& name, const std::string& source);
  void ApplyPatch(const std::string& name, const std::string& source);
  void ExtractCabinetFile(const std::string& name, const std::string& source, const std::string& target);
  void RunProgram(const std::string& name, const std::string& source, const std::string& target);
  void ExpandCompressed(const std::string& name, const std::string& source, const std::string& target);

  const THelperLog& log_;
  std::string app_folder_;
  // The instruction files read so far, however they were named.
  std::set<TFileIdentity> read_;
  int nesting_ = 0;
  int entries_ = 0;
  TReleaseBackup* backup_ = nullptr;
  bool copy_failed_ = false;
};
