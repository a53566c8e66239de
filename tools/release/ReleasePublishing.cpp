/*
 * Copies a finished release into the folder a web server serves, or lists the same work as steps
 * for doing it by hand. TPublisher::Run makes its checks before the first write, then places the
 * files and goes on to clear out old ones. That last step reads the control files now in the web
 * folder, so it has to follow the placing of the new one. What must be remembered between runs,
 * the time each file went out of use, is kept in a small text file there.
 */
#include "tools/release/ReleasePublishing.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "engine/ControlFileIni.h"
#include "engine/ReleaseCrypto.h"
#include "engine/ReleaseMetadata.h"
#include "platform/AsciiText.h"
#include "platform/AtomicFile.h"
#include "platform/FileBytes.h"
#include "platform/PathText.h"
#include "suite/KV7_installable_files_types.h"
#include "tools/release/ReleaseCheck.h"
#include "tools/release/ReleaseLayout.h"
#include "tools/release/ServedFiles.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kRetiredFile = ".kvrelease-retired";
// 1 MiB (1048576 bytes), so that a large package is copied without holding it in memory whole.
constexpr size_t kCopyBlock = 1 << 20;

std::string SignatureName() { return ControlFileName() + std::string(kSignatureSuffix); }

// A path that is missing or cannot be examined counts as no regular file and throws nothing.
bool IsRegularFile(const fs::path& p) {
  std::error_code failed;
  return fs::is_regular_file(p, failed);
}

// The names the control file makes clients fetch, each once, in its order.
std::vector<std::string> NamedFiles(const TControlFileIni& ini) {
  // The vector keeps the order and the set spots repeats. Without it a file named twice would be
  // copied and then also reported as kept.
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const TServedFile& f : ServedFiles(ini))
    if (seen.insert(f.name).second) names.push_back(f.name);
  return names;
}

TControlFileIni ReleaseControlFile(const fs::path& release_folder) {
  const fs::path control = release_folder / ControlFileName();
  if (!IsRegularFile(control)) throw TReleaseError(Utf8Path(control) + " is missing: make the release first");
  return TControlFileIni::Open(control);
}

// Every name that a control file in the web folder gives: those stay.
std::set<std::string> NamedInFolder(const fs::path& folder) {
  std::set<std::string> named;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    // Any .inf file counts, whatever the case of its extension, so several control files can share
    // the folder without losing each other's files.
    if (!EqualsIgnoreAsciiCase(ExtensionOf(Utf8Path(entry.path().filename())), ".inf") ||
        !IsRegularFile(entry.path()))
      continue;
    for (const std::string& name : NamedFiles(TControlFileIni::Open(entry.path()))) named.insert(name);
  }
  return named;
}

void Copy(const fs::path& from, const fs::path& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) throw TReleaseError("cannot read " + Utf8Path(from));
  TAtomicFile out(to);
  std::string block(kCopyBlock, '\0');
  // The last read usually comes up short and ends the loop, but its bytes are still written: 2.5
  // MiB go out as 1, 1 and 0.5 MiB.
  while (in) {
    in.read(block.data(), std::streamsize(block.size()));
    out.Write(block.data(), size_t(in.gcount()));
  }
  // Running into the end of the file also stops the loop; bad() singles out a real read error,
  // which must be caught before Commit makes the copy final.
  if (in.bad()) throw TReleaseError("cannot read " + Utf8Path(from));
  out.Commit();
}

// When each file that went out of use did: seconds since 1970, by name.
using TRetired = std::map<std::string, int64_t>;

// Each line is a number of seconds, a space and a name; the name runs to the end of the line and
// may hold spaces. A missing file gives an empty map. Names that ServedFileName would not give are
// skipped, so a line added by hand cannot make Retire remove some other file.
TRetired ReadRetired(const fs::path& folder) {
  TRetired retired;
  std::istringstream lines(ReadFileBounded(folder / kRetiredFile, 1 << 20).value_or(""));
  int64_t seconds = 0;
  std::string name;
  while (lines >> seconds && std::getline(lines >> std::ws, name))
    if (IsServedFileName(name)) retired.emplace(name, seconds);
  return retired;
}

void WriteRetired(const fs::path& folder, const TRetired& retired) {
  std::string text;
  for (const auto& [name, seconds] : retired) text += std::to_string(seconds) + " " + name + "\n";
  WriteFileAtomically(folder / kRetiredFile, text);
}

class TPublisher {
 public:
  // The days are widened before multiplying, so a large count does not overflow int; 7 days become
  // 604800 seconds. The time is passed in and stays the same for the whole run.
  TPublisher(const fs::path& release, const fs::path& web, const TPublishOptions& options,
             std::chrono::system_clock::time_point now)
      : release_(release),
        web_(web),
        keep_seconds_(int64_t(options.keep_days) * 86400),
        now_(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count()) {}

  std::vector<std::string> Run() {
    const TControlFileIni ini = ReleaseControlFile(release_);
    Refuse();
    const std::vector<std::string> names = NamedFiles(ini);
    // A loop of its own: were checking and placing mixed, a conflict at the last name would be
    // found with the earlier files already copied.
    for (const std::string& name : names) CheckPlace(name);
    for (const std::string& name : names) PlaceFile(name);
    const bool signed_release = IsRegularFile(release_ / SignatureName());
    if (signed_release) Place(SignatureName(), "copied");
    Place(ControlFileName(), "copied");
    // A signature of the release before would never match this one.
    std::error_code failed;
    if (!signed_release && fs::remove(web_ / SignatureName(), failed))
      Did("removed " + SignatureName() + ": this release is not signed");
    // Only now does the web folder's control file name the new release, so the files of the one
    // replaced show up as unused.
    Retire();
    // Hands the lines over, so a publisher is good for one Run.
    return std::move(done_);
  }

 private:
  void Did(std::string line) { done_.push_back(std::move(line)); }

  void Refuse() {
    const std::vector<std::string> problems = CheckRelease(release_);
    if (!problems.empty()) {
      std::string text = "the release has problems that kvrelease check names, so nothing was published:";
      for (const std::string& p : problems) text += "\n  " + p;
      throw TReleaseError(text);
    }
    std::error_code failed;
    if (!fs::is_directory(web_, failed))
      throw TReleaseError(Utf8Path(web_) + " is no folder: give the folder the web server serves");
  }

  // A file of the same name with other bytes would reach clients of the release served now.
  void CheckPlace(const std::string& name) {
    const fs::path there = web_ / PathFromUtf8(name);
    // A file not there yet is no conflict. One with equal bytes is none either, so publishing
    // again after an interruption goes through.
    if (!IsRegularFile(there)) return;
    if (FileSha256Hex(Utf8Path(there)) != FileSha256Hex(Utf8Path(release_ / PathFromUtf8(name))))
      throw TReleaseError(Utf8Path(there) +
                          " is there with other bytes, so nothing was published: replacing it could give a "
                          "client the file of another release than its control file's (kvrelease make names "
                          "each release's files apart)");
  }

  // Looks at the name alone and relies on CheckPlace having compared the bytes.
  void PlaceFile(const std::string& name) {
    if (IsRegularFile(web_ / PathFromUtf8(name)))
      Did("kept " + name + ": there already");
    else
      Place(name, "copied");
  }

  // Replaces what is there. That suits the signature and the control file, whose names stay the
  // same from release to release.
  void Place(const std::string& name, const char* verb) {
    const fs::path from = release_ / PathFromUtf8(name);
    Copy(from, web_ / PathFromUtf8(name));
    Did(std::string(verb) + " " + name + " (" + std::to_string(fs::file_size(from)) + " bytes)");
  }

  // The files no control file names any more go once they have been out of use for the days kept.
  void Retire() {
    TRetired retired = ReadRetired(web_);
    const std::set<std::string> named = NamedInFolder(web_);
    std::set<std::string> present;
    for (const fs::directory_entry& entry : fs::directory_iterator(web_)) {
      // Only names in the form that make gives are considered, so other files in the web folder
      // are never retired.
      const std::string name = Utf8Path(entry.path().filename());
      if (IsServedFileName(name) && IsRegularFile(entry.path())) present.insert(name);
    }
    // Forgets files that are in use again or gone. One that later drops out of use starts its days
    // anew.
    for (auto it = retired.begin(); it != retired.end();)
      it = named.count(it->first) || !present.count(it->first) ? retired.erase(it) : std::next(it);
    // emplace adds nothing when the name is already listed, so the days count from the first run
    // that found the file unused.
    for (const std::string& name : present)
      if (!named.count(name) && retired.emplace(name, now_).second) Did("out of use from now: " + name);
    // With 7 days kept, a file goes at the first run 604800 seconds or more after its time; at
    // 604799 it stays. With 0 days it goes in the very run that lists it. If removing fails, the
    // entry stays and the next run tries again.
    for (auto it = retired.begin(); it != retired.end();) {
      std::error_code failed;
      if (now_ - it->second >= keep_seconds_ && fs::remove(web_ / PathFromUtf8(it->first), failed)) {
        Did("removed " + it->first + ": out of use for " + std::to_string((now_ - it->second) / 86400) +
            " days");
        it = retired.erase(it);
      } else {
        ++it;
      }
    }
    WriteRetired(web_, retired);
  }

  fs::path release_, web_;
  int64_t keep_seconds_, now_;
  std::vector<std::string> done_;
};

}  // namespace

std::vector<std::string> PublishRelease(const fs::path& release_folder, const fs::path& web_folder,
                                        const TPublishOptions& options,
                                        std::chrono::system_clock::time_point now) {
  return TPublisher(release_folder, web_folder, options, now).Run();
}

// Reads the release folder and changes nothing; a missing control file throws. Two files and a
// signature give steps 1 and 2 for the files, 3 for the signature and 4 for the control file. The
// closing two lines carry no number, as they are not uploads in that sequence.
std::vector<std::string> PublishSteps(const fs::path& release_folder, const TPublishOptions& options) {
  std::vector<std::string> steps;
  const auto step = [&](const std::string& text) {
    steps.push_back(std::to_string(steps.size() + 1) + ". " + text);
  };
  for (const std::string& name : NamedFiles(ReleaseControlFile(release_folder)))
    step("upload " + name + " unless it is there already");
  if (IsRegularFile(release_folder / SignatureName()))
    step("upload " + SignatureName() + ", replacing the one there");
  step("upload " + ControlFileName() + ", replacing the one there");
  steps.push_back(
      "Upload each under another name and then rename it, so that no client reads a file half written.");
  steps.push_back(
      "After " + std::to_string(options.keep_days) +
      " days remove the packages and texts that the control file replaced named and this one does not.");
  return steps;
}
