/*
 * Repairs an installed release: the recorded manifest shows which files are missing or damaged,
 * and the server's packages supply them again. The check fills a table of wanted digests, keyed by
 * path, in the package targets, and that table then limits what the packages may place. Packages
 * are downloaded only when the served release has the same description and date as the recorded
 * one. They are unpacked into one batch and placed together, after which the wanted files are
 * checked again to count what was repaired.
 */
#include "app/InstallationRepair.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/RunOutcome.h"
#include "engine/DateTimeText.h"
#include "engine/FreshFolder.h"
#include "engine/InstallationCheck.h"
#include "engine/InstallationLock.h"
#include "engine/UpdateEngine.h"
#include "platform/AsciiText.h"
#include "platform/PathRoutines.h"
#include "platform/ProcessInfo.h"
#include "suite/ProgramSettings.h"
#include "suite/SuiteLocations.h"
#include "suite/WinGenOk.h"

namespace {

// The recorded and the served release both go through this, so comparing the two texts compares
// description and date; an empty description reads "the release" on both sides.
std::string ReleaseText(const std::string& description, const std::string& date) {
  return (description.empty() ? std::string("the release") : description) + " of " + date;
}

// As the manifest writes it.
std::string ServedDate(const TUpdateEngine& engine) {
  return FormatDateText(engine.NewVersionDate(), "/") + " " + FormatTimeText(engine.NewVersionDate(), ":");
}

// The name must be longer than the extension: a bare ".zip" has 4 characters and is not taken for
// a package.
bool IsPackage(const std::string& name) {
  return name.size() > 4 && EqualsIgnoreAsciiCase(std::string_view(name).substr(name.size() - 4), ".zip");
}

// Stops the engine's connection on every way out of the scope that holds it, early returns and
// exceptions included.
class TConnectionEnd {
 public:
  explicit TConnectionEnd(TUpdateEngine& engine) : engine_(engine) {}
  ~TConnectionEnd() { engine_.StopConnection(); }
  TConnectionEnd(const TConnectionEnd&) = delete;
  TConnectionEnd& operator=(const TConnectionEnd&) = delete;

 private:
  TUpdateEngine& engine_;
};

class TRepair {
 public:
  TRepair(TUpdateEngine& engine, const TPackageTargets& targets) : engine_(engine), targets_(targets) {}
  TEarlyExit Run();

 private:
  // Puts the findings gathered so far in the first text, so that a failed repair still lists the
  // damaged files.
  TEarlyExit Failed(const std::string& why, int status) const { return {found_, why + nothing_, status}; }
  TEarlyExit FetchAndPlace(const std::string& release);

  TUpdateEngine& engine_;
  // A copy, because Run adds the wanted digests to it while the caller's targets stay as they are.
  TPackageTargets targets_;
  TRunOutcomeWatch refusals_;
  // The manifest's entries for the damaged files only, checked once more after placing.
  TInstalledManifest wanted_;
  std::string found_;
  const std::string nothing_ = "; nothing was repaired.\n";
};

TEarlyExit TRepair::Run() {
  if (targets_.docs_folder.empty())
    return {"", "No settings and data folder is known, so no installed release either.\n", esFailed};
  const std::string path = WithTrailingDelimiter(targets_.docs_folder) + kInstalledManifestName;
  const std::optional<TInstalledManifest> manifest = ReadManifest(path);
  if (!manifest) return {"", "No installed release is recorded in " + path + ".\n", esFailed};
  const std::string release = ReleaseText(manifest->description, manifest->date);
  const std::vector<TFileFinding> findings = CheckInstalledFiles(*manifest);
  if (findings.empty())
    return {"Nothing to repair: all " + std::to_string(manifest->files.size()) + " files of " + release +
                " are as installed.\n",
            "", esSuccess};
  std::map<std::string, std::string> recorded;
  for (const TManifestFile& file : manifest->files) recorded[file.path] = file.sha256;
  for (const TFileFinding& finding : findings) {
    found_ += finding.path + ": " + finding.problem + "\n";
    // The unpacker looks up the target path it builds for an entry among these keys and skips the
    // entry when it is not there. An empty table would turn both this filter and the digest check
    // off, which the early return for no findings rules out.
    targets_.only_with_sha256[finding.path] = recorded[finding.path];
  }
  for (const TManifestFile& file : manifest->files)
    if (targets_.only_with_sha256.contains(file.path)) wanted_.files.push_back(file);

  // An update at work on this installation would place over what this places.
  const std::optional<TFileLock> installation = HoldInstallation(targets_.app_folder);
  if (!installation) return Failed("An update of this installation is running", esFailed);
  const TStatusEvent earlier = engine_.OnStatus;
  engine_.OnStatus = [&](TUpdateEngine& sender, const std::string& text, int kind, int code) {
    refusals_.SeeReport(text, kind, code);
    if (earlier) earlier(sender, text, kind, code);
  };
  TConnectionEnd connection(engine_);
  const TControlFileResult fetched = engine_.FetchReleaseDetails();
  if (fetched == cfSignatureRejected)
    return Failed("The server's release was refused: its signature does not hold", esRefused);
  if (fetched != cfAccepted) return Failed("The server's control file could not be fetched", esFailed);
  const std::string served = ReleaseText(engine_.UpdateDescription(), ServedDate(engine_));
  // Files that changed between releases would not match the recorded digests, so another release
  // ends the repair before any package is fetched.
  if (served != release)
    return Failed(
        "The server offers " + served + ", not the installed " + release + ": run an update instead",
        esFailed);
  return FetchAndPlace(release);
}

// Each package is fetched and its damaged files taken out of it before the
// next, until none is left; they are placed only once all have arrived.
TEarlyExit TRepair::FetchAndPlace(const std::string& release) {
  TFreshFolder download("repair");
  const std::string folder = WithTrailingDelimiter(download.Path());
  TPackageBatch batch(targets_.before_placing);
  // Files still to be found: with 3 damaged, a package that supplies 2 leaves 1 and the loop goes
  // on; at 0 the remaining packages are not fetched.
  size_t left = targets_.only_with_sha256.size();
  const TFileList& list = engine_.FileList();
  for (int i = 0; i < list.Count() && left > 0; ++i) {
    const std::string name = engine_.URLtoFile(list[i].URL);
    if (!IsPackage(name)) continue;
    if (!engine_.FetchListedFile(i, folder)) {
      // The watch has seen the engine's status reports, which tell a refused package from one that
      // did not arrive.
      const bool refused = refusals_.Unfinished(false) == TRunOutcome::kRefused;
      return Failed(
          list[i].URL + (refused ? " was refused: its sha256 is not the release's" : " could not be fetched"),
          refused ? esRefused : esFailed);
    }
    try {
      // An entry that two packages hold counts once: what is left is checked at the end.
      left -= std::min(left, size_t(batch.Unzip(folder + name, targets_, nullptr)));
    } catch (const std::exception& e) {
      // Returning here skips Place, so the files that earlier packages put into the batch are not
      // placed either.
      return Failed(e.what(), esRefused);
    }
  }
  try {
    batch.Place();
  } catch (const std::exception& e) {
    return Failed(e.what(), esFailed);
  }
  // The result is taken from the files on disk, not from the unpacker's count: with 3 wanted and 1
  // still wrong, 2 are reported as repaired and the status is esFailed.
  const size_t missed = CheckInstalledFiles(wanted_).size();
  const size_t repaired = wanted_.files.size() - missed;
  const std::string done = found_ + "Repaired " + std::to_string(repaired) +
                           (repaired == 1 ? " file" : " files") + " of " + release + ".\n";
  if (missed > 0)
    return {done, std::to_string(missed) + " of the files are in no package of " + release + ".\n", esFailed};
  return {done, "", esSuccess};
}

}  // namespace

TEarlyExit RepairInstallation(TUpdateEngine& engine, const TPackageTargets& targets) {
  // A new object for each call, so findings and digests of one repair never carry over into
  // another.
  return TRepair(engine, targets).Run();
}

TEarlyExit RepairThisInstallation() {
  TUpdateEngine engine;
  engine.Authenticate = waAuto;
  engine.UserID = ProgramSettings().update_account;
  ConfigureUpdateEngine(engine);
  // No digests are set here, since the repair adds them to its own copy; before_placing stays
  // empty, and the batch then registers no such step.
  const TPackageTargets targets{OwnExecutableFolder(), SettingsAndDataFolder(), OccasionalDllFileName(),
                                OwnExecutableName()};
  try {
    return RepairInstallation(engine, targets);
  } catch (const std::exception& e) {
    return {"", std::string(e.what()) + "; nothing was repaired.\n", esFailed};
  }
}
