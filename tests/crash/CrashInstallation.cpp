/*
 * Sets up an installation that an update can be killed in, and judges what the kill left behind.
 * MakeRelease builds the new release once and remembers the old and new bytes of each tracked
 * file; Reset then lays out the old installation, and must run after it. After a kill,
 * ProblemsAfterKill accepts each file as either old or new, RecoverAsTheNextStart settles the
 * backup, and ReleaseProblems asks that the files be of one release with a matching manifest.
 * ProblemsAfterCompletion accepts the new files only. The checks share files_, so a file added to
 * the release has to be added there too.
 */
#include "tests/crash/CrashInstallation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <random>
#include <set>
#include <stdexcept>

#include "engine/InstalledManifest.h"
#include "engine/ReleaseBackup.h"
#include "engine/ReleaseCrypto.h"
#include "engine/delta/DeltaWriting.h"
#include "platform/StaleTempFiles.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The same seed gives the same bytes, so the content can be made again in another run. Each byte
// is the low eight bits of one random number.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = char(random());
  return bytes;
}

// The bytes of a release's file rebuilt with a few changes, so that a delta patches it.
std::string Changed(std::string bytes, unsigned seed) {
  std::mt19937 random(seed);
  // Overwrites 8 bytes at each of 16 places and keeps the size, so at most 128 bytes differ. The
  // bytes must number more than 8, or the remainder has no valid divisor.
  for (int i = 0; i < 16; ++i) bytes.replace(random() % (bytes.size() - 8), 8, RandomBytes(8, seed + i));
  return bytes;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The names a writer gives the files it renames into place later.
bool IsTemporaryName(const std::string& name) {
  return IsPartName(name) || (name.starts_with("WUPD") && name.ends_with(".TMP"));
}

// Besides the release's files: the updater and its settings, and the note the
// restarted program leaves.
const std::set<std::string> kOtherAppFiles = {"KVUpdate.exe", "KVUpdate.ini", "update-ca.pem",
                                              "Korvel7-started.txt"};

// Keeps a missing file apart from an empty one, which reads "0 bytes".
std::string Shown(const std::optional<std::string>& bytes) {
  if (!bytes) return "missing";
  return std::to_string(bytes->size()) + " bytes";
}

}  // namespace

TCrashInstallation::TCrashInstallation(fs::path root, fs::path temp)
    : root_(std::move(root)), temp_(std::move(temp)) {}

// The folder in temp_ named after the effective user. Problems skips what lies in it, so the name
// here must match the one the updater uses.
fs::path TCrashInstallation::PrivateTemp() const { return temp_ / ("kvupdate-" + std::to_string(geteuid())); }

// Points the home, runtime and temporary folders at the test's own, so that a run leaves its files
// where Problems looks for them. The offscreen platform lets Qt run without a display.
std::map<std::string, std::string> TCrashInstallation::Environment() const {
  return {{"HOME", (root_ / "home").string()},
          {"TMPDIR", temp_.string()},
          {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
          {"QT_QPA_PLATFORM", "offscreen"},
          {"PATH", "/usr/local/bin:/usr/bin:/bin"}};
}

void TCrashInstallation::MakeRelease(const fs::path& release, const std::string& base_url,
                                     const fs::path& build_bin, const std::string& host,
                                     const fs::path& ca_bundle) {
  build_bin_ = build_bin;
  // The demo's release: a program and a data package.
  const CommandResult made = RunCommand({"bash", (SourceDir() / "scripts/demo/sample-release.sh").string(),
                                         release.string(), base_url, KV_RELEASE_TOOL});
  if (made.exit_code != 0) throw std::runtime_error("sample-release.sh failed: " + made.output);
  // The packages in the order the control file make wrote names them: program, data.
  std::vector<std::string> packages;
  std::ifstream made_control(release / "KVUpdate7.inf");
  for (std::string line; std::getline(made_control, line);)
    if (line.starts_with("url=")) packages.push_back(line.substr(line.rfind('/') + 1));
  if (packages.size() != 2) throw std::runtime_error("sample-release.sh made no program and data package");
  const TempDir unpacked;
  for (const std::string& zip : packages) {
    const CommandResult r =
        RunCommand({"unzip", "-q", "-o", (release / zip).string(), "-d", unpacked.path().string()});
    if (r.exit_code != 0) throw std::runtime_error("unzip failed: " + r.output);
  }
  auto unpacked_bytes = [&](const char* name) { return ReadFileBytes(unpacked / name); };

  // Large enough that a kill by time often meets a file half written; one
  // package more, a file the engine places itself, and one the restart
  // helper copies over the running program's own.
  // The extra package also comes as a delta against the installed files.
  const std::string large_old = RandomBytes(3 << 20, 2), large_new = Changed(large_old, 1);
  // Both old and new bytes are kept: the old ones are installed by Reset and serve as the delta's
  // base, the new ones go into the package.
  const std::string thesaurus_old = RandomBytes(1 << 20, 4), thesaurus_new = Changed(thesaurus_old, 3);
  const std::string help_new = RandomBytes(1 << 20, 5), core_new = RandomBytes(512 << 10, 6);
  const TempDir staging;
  staging.Write("kvlarge7.dll", large_new);
  staging.Write("thesaurus.dat", thesaurus_new);
  // Run inside the staging folder, so that the archive holds bare file names without a path.
  const CommandResult zipped = RunCommand(
      {"zip", "-q", "-X", (release / "korvel7-extra.zip").string(), "kvlarge7.dll", "thesaurus.dat"},
      staging.path().string());
  if (zipped.exit_code != 0) throw std::runtime_error("zip failed: " + zipped.output);
  // The old files are needed only as the bases of the delta. They must be the bytes that Reset
  // installs, because the control file names each base by its sha256.
  staging.Write("old/kvlarge7.dll", large_old);
  staging.Write("old/thesaurus.dat", thesaurus_old);
  WriteDeltaPackage(release / "korvel7-extra.kvdelta",
                    {{staging / "kvlarge7.dll", staging / "old/kvlarge7.dll"},
                     {staging / "thesaurus.dat", staging / "old/thesaurus.dat"}});
  const std::string delta_keys =
      "delta1url=" + base_url + "korvel7-extra.kvdelta\ndelta1filesize=" +
      std::to_string(fs::file_size(release / "korvel7-extra.kvdelta")) +
      "\ndelta1sha256=" + *FileSha256Hex((release / "korvel7-extra.kvdelta").string()) +
      "\ndelta1base1=" + Sha256Hex(large_old) + " kvlarge7.dll\ndelta1base2=" + Sha256Hex(thesaurus_old) +
      " thesaurus.dat\n";
  WriteFile(release / "kvhelp7.chm", help_new);
  WriteFile(release / "kvcore7.dll_NEW", core_new);

  // The release is dated now, while Reset dates the installed program 48 hours back, so the
  // release is the newer of the two.
  const std::time_t now = std::time(nullptr);
  char date[32], time_text[16];
  std::strftime(date, sizeof date, "%d/%m/%Y", std::localtime(&now));
  std::strftime(time_text, sizeof time_text, "%H:%M", std::localtime(&now));
  // The count must equal the number of entries in the table below, which become the sections
  // [file1] to [file5].
  std::string control = std::string("[update]\ndate=") + date + "\ntime=" + time_text +
                        "\nlocalversion={APP}\\Korvel7.exe\ndescr=Korvel Tools 7.1\n\n"
                        "[application]\nappupdate=1\nappname={APP}\\Korvel7.exe\nappcomps=kvcore7.dll_NEW\n"
                        "silentrestart=1\n\n[files]\ncount=5\n";
  int n = 0;
  for (const auto& [name, target] :
       std::vector<std::pair<std::string, std::string>>{{packages[0], "{TMP}\\Korvl"},
                                                        {packages[1], "{TMP}\\Korvl"},
                                                        {"korvel7-extra.zip", "{TMP}\\Korvl"},
                                                        {"kvhelp7.chm", "{APP}"},
                                                        {"kvcore7.dll_NEW", ""}}) {
    control += "\n[file" + std::to_string(++n) + "]\nurl=" + base_url + name + "\n";
    // kvcore7.dll_NEW gets no target folder. It is named under appcomps instead, as the file that
    // takes the place of kvcore7.dll.
    if (!target.empty()) control += "targetdir=" + target + "\n";
    control += "filesize=" + std::to_string(fs::file_size(release / name)) + "\n";
    // The delta is an extra to the zip's own section, which still names the full package by url
    // and size.
    if (name == "korvel7-extra.zip") control += delta_keys;
  }
  WriteFile(release / "KVUpdate7.inf", control);

  const fs::path app = root_ / "app", data = root_ / "data";
  // Each entry holds the path, the old bytes and the new ones. stopwords.stp has no old bytes: it
  // is new in this release, so its absence counts as the old state. kvcore7.dll is tracked under
  // its final name, with the bytes of kvcore7.dll_NEW.
  files_ = {
      {app / "Korvel7.exe",
       "#!/bin/sh\necho \"Korvel Tools 7.0 started\" >\"$(dirname \"$0\")/Korvel7-started.txt\"\n",
       unpacked_bytes("Korvel7.exe")},
      {app / "kvtext7.dll", "Korvel text library 7.0\n", unpacked_bytes("kvtext7.dll")},
      {app / "kvlarge7.dll", large_old, large_new},
      {app / "kvhelp7.chm", RandomBytes(1 << 20, 7), help_new},
      {app / "kvcore7.dll", RandomBytes(512 << 10, 8), core_new},
      {data / "README.TXT", "Korvel Tools 7.0\r\n", unpacked_bytes("README.TXT")},
      {data / "stopwords.stp", std::nullopt, unpacked_bytes("stopwords.stp")},
      {data / "thesaurus.dat", thesaurus_old, thesaurus_new},
  };
  ini_ = "[Update]\nhost=" + host + "\nca_bundle=" + ca_bundle.string() + "\n";
}

void TCrashInstallation::Reset() const {
  // Errors while clearing are ignored, since on the first run the folders are not there yet. The
  // steps that create the installation throw instead.
  std::error_code ec;
  // Both places temporary files may have been in, whichever the last runs used.
  for (const char* folder : {"app", "data", "home", "runtime", "tmp"}) fs::remove_all(root_ / folder, ec);
  // Empties temp_ but leaves the folder itself, which may lie outside root_. Where it is root_'s
  // own tmp, it has just been removed and is made again below.
  for (const auto& entry : fs::directory_iterator(temp_, ec)) fs::remove_all(entry.path(), ec);
  fs::create_directories(root_ / "tmp");
  for (const char* folder : {"app", "data", "home/Documents/korvl7", "runtime"})
    fs::create_directories(root_ / folder);
  // The XDG rules ask for a runtime folder that only its owner can enter.
  fs::permissions(root_ / "runtime", fs::perms::owner_all);
  fs::copy_file(build_bin_ / "KVUpdate.exe", Updater());
  WriteFile(root_ / "app/KVUpdate.ini", ini_);
  WriteFile(root_ / "home/Documents/korvl7/settings_folder.txt",
            "[Settings]\nfolder=" + (root_ / "data").string() + "\n");
  for (const TTrackedFile& file : files_)
    if (file.old_bytes) WriteFile(file.path, *file.old_bytes);
  // Older than the release, which is dated now.
  const fs::path exe = root_ / "app/Korvel7.exe";
  // WriteFile sets no execute permission, and the old program is a shell script that has to be
  // startable.
  chmod(exe.c_str(), 0755);
  fs::last_write_time(exe, fs::file_time_type::clock::now() - std::chrono::hours(48));
}

// Tells whether a part file already holds everything its target needs, so that only the rename is
// outstanding. The target is the name without its first character and without the last ".part-"
// and what follows: ".kvtext7.dll.part-1" stands for kvtext7.dll in the same folder. A part file
// of an unknown target, or with other bytes, is not complete.
bool TCrashInstallation::IsCompleteNewFile(const fs::path& path) const {
  const std::string name = path.filename().string();
  if (!IsPartName(name)) return false;
  const std::string target = name.substr(1, name.rfind(".part-") - 1);
  for (const TTrackedFile& file : files_)
    if (file.path == path.parent_path() / target) return ReadFileBytes(path) == file.new_bytes;
  // The helper's settings, which a run writes before it hands over: whole
  // once it names the log (the updater's own, wherever that is).
  if (path.parent_path() == root_ / "home/Documents" && target == "WUPDATE.INI") {
    const std::string bytes = ReadFileBytes(path), head = "[CONFIG]\nLOGFILENAME=";
    // The log's name must have at least one character and the text must end with a newline, so a
    // file cut off within a line does not pass. The final newline also ensures that first_end
    // below finds one.
    const bool named = bytes.starts_with(head) && bytes.size() > head.size() + 1 && bytes.ends_with("\n");
    const size_t first_end = bytes.find('\n', head.size());
    // The time the helper watches the program follows the log's name.
    return named &&
           (first_end == bytes.size() - 1 || bytes.substr(first_end + 1).starts_with("HEALTHCHECK="));
  }
  return false;
}

// Adds the complete part files to waiting without setting it to zero first, so a caller can sum
// over several kills or must clear it.
std::vector<std::string> TCrashInstallation::ProblemsAfterKill(int& waiting) const {
  return Problems(false, &waiting);
}
// Without a counter, complete part files get no exemption and are reported as temporary files left
// behind.
std::vector<std::string> TCrashInstallation::ProblemsAfterCompletion() const {
  return Problems(true, nullptr);
}

// Compares the tracked files first, then walks the folders for files that do not belong there.
// With complete set, old content and leftover backups are problems too; otherwise both are
// accepted as the state a kill may leave.
std::vector<std::string> TCrashInstallation::Problems(bool complete, int* waiting) const {
  std::vector<std::string> problems;
  std::set<fs::path> known;
  for (const TTrackedFile& file : files_) {
    known.insert(file.path);
    std::optional<std::string> bytes;
    struct stat st {};
    // lstat separates a missing file from an empty one: bytes stays unset only if nothing is
    // there. For stopwords.stp, unset equals the old state.
    if (lstat(file.path.c_str(), &st) == 0) bytes = ReadFileBytes(file.path);
    if (bytes == file.new_bytes) continue;
    if (!complete && bytes == file.old_bytes) continue;
    if (complete)
      problems.push_back(file.path.string() + (bytes == file.old_bytes
                                                   ? " is still the old one"
                                                   : " is " + Shown(bytes) + ", not the new one"));
    else
      problems.push_back(file.path.string() + " is " + Shown(bytes) + ", neither the old (" +
                         Shown(file.old_bytes) + ") nor the new one (" + Shown(file.new_bytes) + ")");
  }
  // Every file outside the private temporary folder: the installation and the home folder.
  const fs::path private_temp = PrivateTemp();
  std::vector<fs::path> roots = {root_};
  // A temporary folder in root_ is already covered by the first walk, and a second one would
  // report its files twice.
  if (temp_ != root_ / "tmp") roots.push_back(temp_);
  for (const fs::path& top : roots) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const fs::path path = it->path();
      if (path == private_temp) {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_directory()) continue;
      const std::string name = path.filename().string();
      const bool in_app = path.parent_path() == root_ / "app";
      const bool in_data = path.parent_path() == root_ / "data";
      // Has to come before the check for temporary names, which would report the same file as left
      // over.
      if (waiting && IsCompleteNewFile(path)) {
        ++*waiting;
        continue;
      }
      // Kept until the update is over: after a kill, what the next start puts back.
      if (path.parent_path().filename() == kBackupFolderName) {
        if (complete) problems.push_back("backup left: " + path.string());
        continue;
      }
      // How strict the check is depends on the folder. In app and data an unknown name is a
      // problem, in app/temp any file is, and elsewhere, such as in the home folder, only
      // temporary names are.
      if (IsTemporaryName(name))
        problems.push_back("temporary file left: " + path.string() + " (" +
                           std::to_string(fs::file_size(path, ec)) + " bytes)");
      else if ((in_app && !known.count(path) && !kOtherAppFiles.count(name)) ||
               (in_data && !known.count(path) && name != "KVUpdate.installed") ||
               path.parent_path() == root_ / "app/temp")
        problems.push_back("file nobody should have put there: " + path.string());
    }
  }
  return problems;
}

// Settles the backup a kill left, if one can be loaded. A committed update keeps its new files and
// only loses the backup; one that was not committed gets the old files back. Call it before
// ReleaseProblems, which does not accept a mixture of old and new.
void TCrashInstallation::RecoverAsTheNextStart() const {
  TReleaseBackup backup((root_ / "data").string() + "/");
  if (!backup.Load()) return;
  if (backup.Committed())
    backup.Drop();
  else
    backup.RollBack();
}

// Checks the installation as a whole, where Problems looks at one file at a time. A mixture, a
// leftover journal or a wrong or missing manifest ends the check at once with that one problem;
// the manifest's entries are then all gone through. A file that is neither old nor new enters
// neither list, so it is for Problems to report.
std::vector<std::string> TCrashInstallation::ReleaseProblems() const {
  std::vector<std::string> old_files, new_files;
  for (const TTrackedFile& file : files_) {
    std::optional<std::string> bytes;
    struct stat st {};
    if (lstat(file.path.c_str(), &st) == 0) bytes = ReadFileBytes(file.path);
    if (bytes == file.new_bytes)
      new_files.push_back(file.path.filename().string());
    else if (bytes == file.old_bytes)
      old_files.push_back(file.path.filename().string());
  }
  auto joined = [](const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
  };
  if (!old_files.empty() && !new_files.empty())
    return {"a mixed release: new " + joined(new_files) + "; old " + joined(old_files)};
  // Kept files a kill left once the journal had gone are the next update's to clear.
  if (fs::exists(root_ / "data" / kBackupFolderName / "journal"))
    return {"the journal of an update that is over is left"};
  const fs::path manifest_path = root_ / "data" / kInstalledManifestName;
  const std::optional<TInstalledManifest> manifest = ReadManifest(manifest_path.string());
  // No file has its new content, so this counts as the old release.
  if (new_files.empty()) {
    // The old release was installed by hand, without a manifest.
    if (fs::exists(manifest_path)) return {"the old release with a manifest: " + manifest_path.string()};
    return {};
  }
  if (!manifest) return {"the new release without a readable manifest " + manifest_path.string()};
  std::vector<std::string> problems;
  if (manifest->description != "Korvel Tools 7.1")
    problems.push_back("the manifest describes \"" + manifest->description + "\"");
  for (const TTrackedFile& file : files_) {
    // Entries are matched by the full path as text, so the manifest must spell it as files_ does.
    // Size and hash are compared with the release's bytes, not with what is on disk.
    const auto it =
        std::find_if(manifest->files.begin(), manifest->files.end(),
                     [&](const TManifestFile& entry) { return entry.path == file.path.string(); });
    if (it == manifest->files.end())
      problems.push_back("the manifest does not name " + file.path.string());
    else if (it->size != file.new_bytes.size() || it->sha256 != Sha256Hex(file.new_bytes))
      problems.push_back("the manifest's size or sha256 of " + file.path.string() + " is not the new file's");
  }
  return problems;
}
