#include "engine/restart_helper/ComponentInstall.h"

#include <cstring>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include "engine/cabinet/CabinetExtraction.h"
#include "engine/cabinet/SzddExpand.h"
#include "engine/restart_helper/HelperPrefixes.h"
#include "engine/restart_helper/InstructionFile.h"
#include "platform/AsciiText.h"
#include "platform/FileIO.h"
#include "platform/FilePlacement.h"
#include "platform/IniFile.h"
#include "platform/PathRoutines.h"
#include "platform/PathText.h"
#include "platform/Process.h"

namespace {

constexpr std::string_view kNewSuffix = "_NEW";

// A path without a delimiter is already a file name and comes back whole.
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of(kPathDelimiters);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Reason(int err) { return std::strerror(err); }

constexpr const char* kRefused = "not a plain file name";

}  // namespace

// Letter case does not matter. The suffix is tested before the extension, so APP.EXE_NEW is a
// replacement copy and not a program. The extension runs from the last dot; a name without a dot,
// or with an extension not listed, such as SETUP.EX_, counts as compressed.
TComponentRule RuleForComponent(std::string_view name) {
  const std::string upper = ToUpperAscii(name);
  if (upper.size() >= kNewSuffix.size() && upper.find(kNewSuffix) == upper.size() - kNewSuffix.size())
    return TComponentRule::kReplacementCopy;
  const size_t dot = upper.rfind('.');
  const std::string_view ext =
      dot == std::string::npos ? std::string_view() : std::string_view(upper).substr(dot);
  if (ext == ".INF") return TComponentRule::kInstructionFile;
  if (ext == ".PAT") return TComponentRule::kPatch;
  if (ext == ".CAB") return TComponentRule::kCabinet;
  if (ext == ".EXE") return TComponentRule::kProgram;
  return TComponentRule::kCompressed;
}

// Keeps a component inside its source folder: no delimiter of either kind and no ".." anywhere,
// which also refuses a name like a..b. The suffix is taken off before the last test because the
// copy is written under the shortened name: "_NEW" would leave an empty name and "._NEW" the
// folder itself.
bool IsPlainComponentName(std::string_view name) {
  if (name.find_first_of("/\\") != std::string_view::npos || name.find("..") != std::string_view::npos)
    return false;
  std::string_view base = name;
  if (RuleForComponent(name) == TComponentRule::kReplacementCopy) base.remove_suffix(kNewSuffix.size());
  return !base.empty() && base != "." && base != "..";
}

// Exceptions derived from std::exception end here, so one failing component does not stop the
// instruction file that listed it.
void TComponentInstaller::Install(const std::string& name, const std::string& source,
                                  const std::string& target) {
  try {
    switch (RuleForComponent(name)) {
      case TComponentRule::kReplacementCopy:
        return CopyReplacement(name, source, target);
      case TComponentRule::kInstructionFile:
        return ReadInstructionFile(name, source);
      case TComponentRule::kPatch:
        return ApplyPatch(name, source);
      case TComponentRule::kCabinet:
        return ExtractCabinetFile(name, source, target);
      case TComponentRule::kProgram:
        return RunProgram(name, source, target);
      case TComponentRule::kCompressed:
        return ExpandCompressed(name, source, target);
    }
  } catch (const std::exception& e) {
    log_.Line("Upd install failed " + source + name + " : " + e.what());
  }
}

void TComponentInstaller::CopyReplacement(const std::string& name, const std::string& source,
                                          const std::string& target) {
  const std::string from = source + name;
  const std::string to = target + name.substr(0, name.size() - kNewSuffix.size());
  if (!IsPlainComponentName(name)) return log_.Line("Upd copy error " + from + " to " + to);
  if (!PathExists(from)) return;
  log_.Line("Upd copying file : " + from + " to " + to);
  try {
    if (backup_) backup_->Keep({{to, ""}});
    CopyReplacing(from, to);
  } catch (const std::system_error&) {
    copy_failed_ = true;
    log_.Line("Upd copy error " + from + " to " + to);
  }
}

void TComponentInstaller::ReadInstructionFile(const std::string& name, const std::string& source) {
  const std::string path = source + name;
  log_.Line("Upd inf file: " + path);
  auto fail = [&](const std::string& why) { log_.Line("Upd inf file failed: " + path + " : " + why); };
  if (!IsPlainComponentName(name)) return fail(kRefused);
  const std::optional<TFileIdentity> identity = FileIdentity(path);
  if (!identity) return;  // no file: no entries
  if (read_.contains(*identity)) return fail("already read");
  if (nesting_ >= kMaxInstructionNesting) return fail("nested too deep");
  if (read_.size() >= size_t(kMaxInstructionFiles)) return fail("too many instruction files");
  auto file = IniFile::Load(PathFromUtf8(path));
  if (!file) return fail("cannot be read");
  read_.insert(*identity);
  ++nesting_;
  struct Leave {
    int& nesting;
    ~Leave() { --nesting; }
  } leave{nesting_};
  for (const TInstructionEntry& entry : InstructionEntries(*file)) {
    if (entries_ >= kMaxInstructionEntries) {
      log_.Line("Upd inf file cut: " + path + " before entry " + std::to_string(entry.number) + " : " +
                std::to_string(kMaxInstructionEntries) + " entries installed in this run");
      break;
    }
    ++entries_;
    log_.Line("upd inf " + std::to_string(entry.number) + " : " + entry.file + " " + entry.target);
    Install(entry.file, source, ExpandHelperPrefixes(entry.target, app_folder_));
  }
}

// Hands the patch to patcher.exe and waits for it. For APP.PAT the arguments are the patch's full
// path and APP.EXE; with logging on, -v comes before them and the output is appended to the log
// file.
void TComponentInstaller::ApplyPatch(const std::string& name, const std::string& source) {
  const std::string path = source + name;
  if (!IsPlainComponentName(name)) return log_.Line("Upd patch failed " + path + " : " + kRefused);
  // The program the patch applies to is named bare: the one in the current folder.
  const std::string exe = name.substr(0, name.rfind('.')) + ".EXE";
  ProgramLaunch launch;
  launch.args = {"patcher.exe"};
  if (log_.logging()) launch.args.push_back("-v");
  launch.args.push_back(path);
  launch.args.push_back(exe);
  if (log_.logging()) launch.append_output = "WUPDATELOG";
  const ProgramOutcome run = RunAndWait(launch);
  if (!run.started) log_.Line("Upd patch failed " + path + " : " + Reason(run.error));
  // The patch file goes whether or not the patcher could be started; only a refused name returns
  // earlier and leaves it.
  RemoveFile(path);
}

void TComponentInstaller::ExtractCabinetFile(const std::string& name, const std::string& source,
                                             const std::string& target) {
  log_.Line("Upd cab extract " + name + " " + target);
  const std::string path = source + name;
  // The name is tested first, so a refused one never reaches the extraction. The cabinet is
  // removed only after a result of 0 and stays in place after a failure.
  if (IsPlainComponentName(name) && ExtractCabinet(path, target) == 0) {
    RemoveFile(path);
    return;
  }
  log_.Line("Upd cabextract failed");
}

// The target is only logged; the program itself does not receive it.
void TComponentInstaller::RunProgram(const std::string& name, const std::string& source,
                                     const std::string& target) {
  log_.Line("Upd execute " + name + " " + target);
  const std::string path = source + name;
  if (!IsPlainComponentName(name)) return log_.Line("Upd execute failed " + path + " : " + kRefused);
  // A program the engine downloaded has no execute bit yet.
  MakeExecutable(path);
  // One argument, the path itself: a blank in the folder cannot make it another program.
  const ProgramOutcome run = RunAndWait(ProgramLaunch{{path}, {}, {}});
  if (!run.started) log_.Line("Upd execute failed " + path + " : " + Reason(run.error));
  // The wait and the removal also follow a failed start.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  RemoveFile(path);
}

// Works in two steps: the file is expanded first, then the result is moved to the target under the
// name that the expansion gave it.
void TComponentInstaller::ExpandCompressed(const std::string& name, const std::string& source,
                                           const std::string& target) {
  log_.Line("Upd lzexpand " + name + " " + target);
  auto fail = [&](const std::string& why) { log_.Line("Upd lzexpand failed " + name + " : " + why); };
  if (!IsPlainComponentName(name)) return fail(kRefused);
  // Taken from the folder the engine left it in; the compressed file stays.
  const SzddExpansion expansion = ExpandSzddFile(source + name, SzddSource::kKeep);
  if (expansion.outcome == SzddOutcome::kFailed) {
    // A missing file is no failure here, as with replacement copies and instruction files; other
    // errors are logged.
    if (expansion.error != std::errc::no_such_file_or_directory) fail(expansion.error.message());
    return;
  }
  if (expansion.outcome != SzddOutcome::kExpanded) return;  // no stored name to expand to
  log_.Line("Upd lzexpand dest. filename " + expansion.path);
  // Without a target the expanded file stays where the expansion put it.
  if (target.empty()) return;
  try {
    // Only the file name is kept from the expanded path, so the target folder replaces the
    // original one.
    MoveWithoutReplacing(expansion.path, target + FileNameOf(expansion.path));
  } catch (const std::system_error& e) {
    fail(e.code().message());
  }
}
