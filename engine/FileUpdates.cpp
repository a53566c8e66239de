// Fetching each listed file and putting it where it belongs: moved into its
// target folder, expanded, unpacked or patched.

#include <cerrno>
#include <system_error>

#include "engine/Log.h"
#include "engine/PendingPlacements.h"
#include "engine/ReleaseCrypto.h"
#include "engine/UpdateEngine.h"
#include "engine/cabinet/CabinetExtraction.h"
#include "engine/cabinet/SzddExpand.h"
#include "platform/AsciiText.h"
#include "platform/FileIO.h"
#include "platform/FileNameCase.h"
#include "platform/FilePlacement.h"
#include "platform/PathRoutines.h"
#include "platform/PrivateTempFolder.h"
#include "platform/Process.h"

namespace {

// From the last "." on, upper-cased; empty without one.
std::string UpperExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : ToUpperAscii(name.substr(dot));
}

// Folders below the private temporary folder are as private as it is.
void ForceTargetFolders(const std::string& folder) {
  if (IsBelowPrivateTempFolder(folder))
    ForcePrivateFolders(folder);
  else
    ForceFolders(folder);
}

// Files placed together at most: more would save little flushing, while
// each waiting file lengthens every look through the download folder and is
// one more fetched again after a kill.
constexpr size_t kFilesPlacedTogether = 64;

}  // namespace

void TUpdateEngine::ExtractPatcher() {
  // This program carries no patch utility: nothing is written, so no empty or
  // broken patcher.exe is ever left to be run; one installed beside the
  // program or on the PATH is used.
}

// True when the item is to be fetched; `stop` when the user declined them all.
bool TUpdateEngine::AskForFile(TUpdateUpdate mode, const std::string& url, bool& stop) {
  stop = false;
  if (mode == wuuPromptAll)
    return UserInterface().AskYesNo(FormatStatusMessage(msgAskDownloadFile, "") + URLtoFile(url),
                                    qsConfirmation);
  if (mode == wuuPromptOnce &&
      !UserInterface().AskYesNo(FormatStatusMessage(msgAskDownloadFiles, ""), qsConfirmation)) {
    stop = true;
    return false;
  }
  return true;
}

// Plain moves wait and are placed together at the end, or before anything
// else a file needs (expanding, unpacking, patching, handing on), so that
// whatever that reads is already in place.
int TUpdateEngine::GetFileUpdates() {
  FSweptTempFolders.emplace();
  struct EndSweeps {
    std::optional<std::set<std::string>>& swept;
    ~EndSweeps() { swept.reset(); }
  } end_sweeps{FSweptTempFolders};
  TPendingPlacements pending;
  int result = srSuccess;
  try {
    result = FetchAndPlaceFiles(pending);
  } catch (...) {
    PlacePending(pending);
    throw;
  }
  if (!PlacePending(pending)) result = srFailure;
  return result;
}

int TUpdateEngine::FetchAndPlaceFiles(TPendingPlacements& pending) {
  int result = srSuccess;
  TUpdateUpdate mode = UpdateUpdate;
  for (int p = 0; p < FFileList.Count(); ++p) {
    const TFileDescription& item = FFileList[p];
    bool stop = false;
    if (!AskForFile(mode, item.URL, stop)) {
      if (stop) break;
      continue;
    }
    std::string url = item.URL;
    const std::string name = URLtoFile(url);  // before the handler may change the address
    FFileList.ActiveItem = p;
    if (OnBeforeFileDownload) OnBeforeFileDownload(*this, p + 1, item.Description, url);
    if (!item.TargetDir.empty()) ForceTargetFolders(item.TargetDir);
    const std::string dir = UseWinTempDir ? WinTempDir() : item.TargetDir;
    // A file of the same name fetched before still waits there: it goes first.
    if (pending.Holds(dir + URLtoFile(url)) && !PlacePending(pending)) result = srFailure;

    if (FProgressForm) FProgressForm->Show();
    // The download size the control file gives, where it gives one, is as far as the file may go.
    const TTransferBound bound{item.FileSize > 0 ? item.FileSize : 0,
                               "size given by the update control file"};
    // An address the handler changed is the caller's choice: no delta stands in for it.
    const bool sized = SignedSizeGiven(item, url);
    const bool by_delta = sized && url == item.URL && FetchByDelta(item, dir, name);
    const bool ok = sized && (by_delta || FetchFromMirrors(url, dir, item.Sha256, bound));
    if (FProgressForm) FProgressForm->Hide();
    if (!ok) {
      result = srFailure;
      Report(msgCannotDownloadFile, url);
      FAppClose = false;
    } else if (!by_delta && !PlaceDownloadedFile(item, dir, name, pending)) {
      result = srFailure;
    }
    if (pending.Count() >= kFilesPlacedTogether && !PlacePending(pending)) result = srFailure;
    if (mode == wuuPromptOnce) mode = wuuSilent;
  }
  return result;
}

bool TUpdateEngine::PlacePending(TPendingPlacements& pending) {
  const bool placed = pending.Place(
      [this](const std::string& source, const std::string& target) {
        Report(msgCannotRenameFile, source + " to " + target);
      },
      [this](const std::vector<TPlacedFile>& targets) { KeepBeforeReplacing(targets); });
  if (!placed) FAppClose = false;
  return placed;
}

// False only when an earlier file could not be moved into its target folder.
bool TUpdateEngine::PlaceDownloadedFile(const TFileDescription& item, const std::string& dir,
                                        const std::string& name, TPendingPlacements& pending) {
  const bool component = !name.empty() && ContainsFileNameIgnoringCase(FAppComps, name);
  const std::string ext = UpperExtension(name);
  const bool expand = ExtractCAB && item.Compressed;
  const bool patch = ext == ".PAT" && ApplyPatch && !item.LocalVersion.empty();
  const bool moved = !component && ext != ".CAB" && ext != ".PAT" && UseWinTempDir && !item.TargetDir.empty();
  if (moved) MoveToTarget(dir + name, WithTrailingDelimiter(item.TargetDir) + name, item.Sha256, pending);
  if (!component && !expand && !patch) return true;
  const bool placed = PlacePending(pending);
  if (component) {
    // Left in the download folder for the restart helper.
    FAppCompsIncluded = true;
    Report(msgFoundAppComponent, name);
    return placed;
  }
  if (expand) {
    if (ext != ".CAB")
      ExpandIntoCurrentFolder(dir, name);
    else
      ExtractDownloadedCabinet(dir, name, item.TargetDir);
  }
  if (patch) ApplyPatchFile(item, name);
  return placed;
}

// One step, so the target is always the old file or the new one.
void TUpdateEngine::MoveToTarget(const std::string& src, const std::string& dst, const std::string& sha256,
                                 TPendingPlacements& pending) {
  // Nothing downloaded under this name (the handler changed the address) is nothing to move.
  if (!PathExists(src) || SameFile(src, dst)) return;
  pending.Add(src, dst, sha256);
}

// An MS-compress file is expanded in the current folder (the application's,
// during a run). An existing file of its name there is never replaced by the
// compressed one: the file then stays in the download folder, unexpanded.
void TUpdateEngine::ExpandIntoCurrentFolder(const std::string& dir, const std::string& name) {
  const std::string src = dir + name;
  if (!SameFile(src, name)) {
    try {
      MoveWithoutReplacing(src, name);
    } catch (const std::system_error&) {
      return;
    }
  }
  // The expansion removes the compressed file itself once a copy under
  // another name is in place; under its own name the file holds the expanded
  // data, so nothing is deleted afterwards.
  ExpandSzddFile(name);
}

void TUpdateEngine::ExtractDownloadedCabinet(const std::string& dir, const std::string& name,
                                             const std::string& target) {
  const std::string cab = WithTrailingDelimiter(dir) + name;
  if (ExtractCabinet(cab, target) != 0) {
    Report(msgCabinetError, cab);
    return;
  }
  if (!KeepIntermediateFiles) RemoveFile(cab);
}

void TUpdateEngine::ApplyPatchFile(const TFileDescription& item, const std::string& name) {
  if (Utility && !IsRegularFile("patcher.exe")) ExtractPatcher();
  bool show_window = true, show_animation = false;
  std::string caption, message;
  if (Utility) {
    show_window = Utility->ShowWindow;
    show_animation = Utility->ShowAnimation;
    caption = Utility->StatusCaption;
    message = Utility->StatusMessage;
  }
  // The report shows the usual command line; the utility itself gets the
  // patch file and the installed file as one argument each, whatever they
  // hold, and no shell reads them. The patch file is named bare: the utility
  // finds it in the current folder it inherits.
  const std::string command = Logging ? "patcher.exe -v " + name + " " + item.LocalVersion + ">> WUPDATE.LOG"
                                      : "patcher.exe " + name + " " + item.LocalVersion;
  ProgramLaunch launch;
  launch.args = {"patcher.exe"};
  if (Logging) launch.args.push_back("-v");
  launch.args.push_back(name);
  launch.args.push_back(item.LocalVersion);
  // What it says goes to the engine's own log.
  if (Logging) launch.append_output = LogFilePath();
  ExecuteAndWait(command, launch, show_window, show_animation, caption, message);
  if (!KeepIntermediateFiles) RemoveFile(item.TargetDir + name);
}
