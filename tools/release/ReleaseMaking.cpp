/*
 * Turns a folder of installable files into packages, served texts and a control file. MakeRelease
 * drives it: the files are sorted into packages, split against an earlier release if one is given,
 * packed and named, and only then described in the control file, because a package's name and size
 * exist only once it is packed. TPackage carries the state between these steps, while TMadeRelease
 * gathers what is reported to the caller. The old control file is read at the start, since its
 * hand-written keys go into the new text and its file names decide what is removed at the end.
 */
#include "tools/release/ReleaseMaking.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "engine/ControlFileIni.h"
#include "engine/DateTimeText.h"
#include "engine/ReleaseCrypto.h"
#include "engine/UpdateEngine.h"
#include "engine/VersionText.h"
#include "platform/AsciiText.h"
#include "platform/AtomicFile.h"
#include "platform/FileBytes.h"
#include "platform/PathText.h"
#include "suite/KV7_installable_files_types.h"
#include "suite/SuiteLocations.h"
#include "tools/release/PackageSorting.h"
#include "tools/release/PackageWriting.h"
#include "tools/release/ReleaseChanges.h"
#include "tools/release/ServedFiles.h"
#include "tools/signing/ReleaseSigning.h"

namespace fs = std::filesystem;

namespace {

constexpr double kUnixEpochDayNumber = 25569.0;  // 1 January 1970

// A file to pack, with what is reported of it. `made` is filled in stages: name, size and version
// in SortFiles, change in SplitByPrevious, package in WriteServedPackage.
struct TSourceFile {
  fs::path path;
  TMadeFile made;
};

// The initialisers below rely on the order of these fields. `condition` stays empty except for the
// "-unchanged" packages of SplitByPrevious.
struct TPackage {
  TPackageKind kind;
  std::string stem, descr;
  std::vector<TSourceFile> files;
  std::string name;       // as served, once written
  std::string condition;  // keys that let a client pass it over
};

// Both halves at -1 stand for a file without a version; the empty result then leaves the version
// out of the file's line in the control file.
std::string VersionOf(const fs::path& file) {
  const tfvi v = ReadFileVersion(file);
  return v.versionms == -1 && v.versionls == -1 ? std::string() : VersionToStr(v);
}

// Every file of the folder in its package; every file no client would install is named with why.
std::vector<TPackage> SortFiles(const fs::path& folder) {
  // The order counts: further down, index 0 is taken as the program package and index 1 as the
  // data package.
  std::vector<TPackage> packages = {
      {TPackageKind::program, ProgramPackageStem(), "Program files", {}, {}, {}},
      {TPackageKind::data, DataPackageStem(), "Data files", {}, {}, {}}};
  std::error_code failed;
  // With the error code, a missing folder ends in the refusal below instead of a filesystem
  // exception.
  if (!fs::is_directory(folder, failed))
    throw TReleaseError(Utf8Path(folder) +
                        " is no folder: it holds the release's files as they are installed");
  std::vector<fs::directory_entry> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) entries.push_back(entry);
  // A directory is listed in no fixed order. Sorting gives the packages, the refusals and the
  // choice in MainProgram the same order on each run.
  std::sort(entries.begin(), entries.end());
  std::string refusals;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = Utf8Path(entry.path().filename());
    // Asks about the entry itself without following a link, otherwise a link would pass for the
    // file it points to.
    const fs::file_status status = entry.symlink_status();
    std::string refusal;
    std::optional<TPackageKind> kind;
    if (fs::is_symlink(status))
      refusal = "a link is packed by no client: give the file itself";
    else if (fs::is_directory(status))
      refusal = "a package holds files at its top level only";
    else if (!fs::is_regular_file(status))
      refusal = "no regular file";
    else if (entry.file_size() == 0)
      refusal = "no client installs an empty file";
    else {
      const TPackageChoice choice = ChoosePackage(name);
      kind = choice.package;
      refusal = choice.refusal;
    }
    // Refusals are collected rather than thrown at once, so that one run names every file to be
    // put right.
    if (!kind) {
      refusals += "\n  " + name + ": " + refusal;
      continue;
    }
    TPackage& package = packages[*kind == TPackageKind::program ? 0 : 1];
    TSourceFile file{entry.path(), {name, {}, entry.file_size(), {}}};
    if (*kind == TPackageKind::program) file.made.version = VersionOf(entry.path());
    package.files.push_back(std::move(file));
  }
  // Thrown before the first write, so the release folder is still as it was.
  if (!refusals.empty())
    throw TReleaseError("the release would hold files that no client installs, so nothing was written:" +
                        refusals);
  // A release of data files alone has one package from here on, so the fixed indexes above no
  // longer hold after this line.
  std::erase_if(packages, [](const TPackage& p) { return p.files.empty(); });
  if (packages.empty()) throw TReleaseError(Utf8Path(folder) + " holds no file to release");
  return packages;
}

// The text files beside the packages, each copied to the name it is served under.
std::vector<std::pair<std::string, TMadeText>> WriteTexts(const fs::path& release_folder) {
  // For each text ".txt" is tried before ".rtf" and the first one found ends the search: with both
  // eula.txt and eula.rtf present, only eula.txt is served.
  std::vector<std::pair<std::string, TMadeText>> texts;
  for (const TReleaseText& text : kReleaseTexts)
    for (const char* extension : {".txt", ".rtf"}) {
      const std::string name = std::string(text.file_stem) + extension;
      std::error_code failed;
      if (!fs::is_regular_file(release_folder / name, failed)) continue;
      const std::optional<std::string> bytes =
          ReadFileBounded(release_folder / name, TUpdateEngine::kMaxTextBytes);
      if (!bytes) throw TReleaseError(name + ": unreadable, or more than the 16 MiB a client shows");
      // The name follows from the bytes, so an unchanged text gets the name it had before, and an
      // edited one a new name beside the old copy.
      const std::string served = ServedFileName(text.file_stem, Sha256Hex(*bytes), extension);
      WriteFileAtomically(release_folder / served, *bytes);
      texts.push_back({std::string(text.section), {name, served}});
      break;
    }
  return texts;
}

// Packs a package and gives it the name it is served under.
void WriteServedPackage(const fs::path& release_folder, TPackage& package) {
  std::vector<fs::path> files;
  for (const TSourceFile& f : package.files) files.push_back(f.path);
  // The final name needs the digest of the finished zip, so it is packed under a working name
  // first and renamed within the same folder.
  const fs::path packed = release_folder / (package.stem + ".zip.making");
  WritePackage(packed, files);
  const std::optional<std::string> sha256 = FileSha256Hex(Utf8Path(packed));
  if (!sha256) throw TReleaseError("cannot read " + Utf8Path(packed));
  package.name = ServedFileName(package.stem, *sha256, ".zip");
  fs::rename(packed, release_folder / package.name);
  // Must happen before MakeRelease copies `made` into its result, or the reported files would name
  // no package.
  for (TSourceFile& f : package.files) f.made.package = package.name;
}

// The packages and texts of the control file replaced that the new one no
// longer names: the release folder keeps only the release it holds.
void RemoveReplacedFiles(const fs::path& release_folder, const TControlFileIni& old,
                         const std::string& text) {
  // If the old control file names A and B and the new one B and C, only A goes. A name that
  // ServedFileName would not give is left alone even when the old control file names it, and a
  // file that cannot be removed does not fail the release.
  std::set<std::string> named;
  for (const TServedFile& f : ServedFiles(TControlFileIni::FromBytes(text))) named.insert(f.name);
  for (const TServedFile& f : ServedFiles(old)) {
    std::error_code failed;
    if (IsServedFileName(f.name) && !named.count(f.name)) fs::remove(release_folder / f.name, failed);
  }
}

// True for "file1" and "FILE12"; false for "file", which has no number, and for "files", whose
// fifth character is no digit.
bool IsFileSection(std::string_view name) {
  if (name.size() <= 4 || !EqualsIgnoreAsciiCase(name.substr(0, 4), "file")) return false;
  return std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The keys of a section as written, less those named.
std::string KeptKeys(const TControlFileIni& ini, std::string_view section,
                     std::initializer_list<std::string_view> replaced) {
  // Key names are compared without regard to case. The result is empty when there is no such
  // section.
  std::string text;
  for (const IniFile::Section& s : ini.Sections()) {
    if (!EqualsIgnoreAsciiCase(s.name, section)) continue;
    for (const IniFile::Entry& entry : s.entries) {
      const std::string_view key = entry.first;
      if (std::none_of(replaced.begin(), replaced.end(),
                       [&](std::string_view r) { return EqualsIgnoreAsciiCase(key, r); }))
        text += std::string(key) + "=" + std::string(entry.second) + "\n";
    }
    // Only the first section of that name is read.
    break;
  }
  return text;
}

// Keeps a description on one line: "a", CR, LF, "b" becomes a, a backslash, n, b. A raw line break
// would end the value and leave the rest to be read as lines of their own.
std::string OneLine(std::string_view text) {
  std::string line;
  for (char c : text) line += c == '\n' ? std::string("\\n") : c == '\r' ? std::string() : std::string(1, c);
  return line;
}

// Days as a fraction, as the date and time formatting takes them: 129600 seconds after the epoch
// are 1.5 days and give 25570.5.
double NowUtcDayNumber() {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(system_clock::now()).time_since_epoch().count();
  return kUnixEpochDayNumber + double(seconds) / 86400.0;
}

std::string MainProgram(const std::vector<TPackage>& packages) {
  const std::string wanted = ComponentFileName(TSuiteComponent::Korvel);
  std::string first;
  for (const TPackage& p : packages)
    for (const TSourceFile& f : p.files) {
      if (EqualsIgnoreAsciiCase(f.made.name, wanted)) return f.made.name;
      if (first.empty() && EqualsIgnoreAsciiCase(ExtensionOf(f.made.name), ".exe") &&
          !EqualsIgnoreAsciiCase(f.made.name, kUpdaterFileName))
        first = f.made.name;
    }
  return first;
}

// The [update] localversion the control file gets: the one written by hand, else the main program's.
std::string DatingFile(const TControlFileIni& old, const std::vector<TPackage>& packages) {
  if (const std::optional<std::string> written = old.Find("update", "localversion")) return *written;
  const std::string program = MainProgram(packages);
  return program.empty() ? std::string() : "{APP}\\" + program;
}

// Against the release before: what changed stays in the packages every
// installation fetches, with the file that dates an installation, since it
// must be written anew each time; what did not goes into packages that only
// installations older than the release before fetch.
void SplitByPrevious(std::vector<TPackage>& packages, const fs::path& previous_folder,
                     const std::string& dating, TMadeRelease& made) {
  const TPreviousRelease previous = ReadPreviousRelease(previous_folder);
  // "{APP}\Korvel.exe" gives "Korvel.exe". Without a separator npos + 1 wraps to 0 and the whole
  // text is the name.
  const std::string dating_name = dating.substr(dating.find_last_of("/\\") + 1);
  // The name must match exactly, letter case included, and belong to the program package; a data
  // file does not count.
  const bool dated = std::any_of(packages.begin(), packages.end(), [&](const TPackage& p) {
    return p.kind == TPackageKind::program &&
           std::any_of(p.files.begin(), p.files.end(),
                       [&](const TSourceFile& f) { return f.made.name == dating_name; });
  });
  if (dating.empty() || !dated)
    throw TReleaseError(
        "the file that dates an installation ([update] localversion=" + dating +
        ") is no program file of the release, so an installation could not tell which release "
        "it has: --previous needs one");
  const std::string since = previous.date + " " + previous.time + " UTC";
  std::vector<TPackage> unchanged;
  for (TPackage& p : packages) {
    TPackage kept{p.kind,
                  p.stem + "-unchanged",
                  p.descr + " unchanged since the release of " + since,
                  {},
                  {},
                  "localversion=" + dating + "\ndate=" + previous.date + "\ntime=" + previous.time + "\n"};
    // Moves the unchanged files over to `kept`. The change is noted before the copy, so that the
    // copy carries it too. The dating file stays even when its own change is "unchanged".
    std::erase_if(p.files, [&](TSourceFile& f) {
      f.made.change = ChangeOf(previous, f.made.name, f.path);
      if (f.made.change != "unchanged" || f.made.name == dating_name) return false;
      kept.files.push_back(f);
      return true;
    });
    if (!kept.files.empty()) unchanged.push_back(std::move(kept));
  }
  // Names come from both lists, since the unchanged files have already left `packages` and would
  // otherwise be reported as removed.
  std::set<std::string> names;
  for (const TPackage& p : packages)
    for (const TSourceFile& f : p.files) names.insert(f.made.name);
  for (const TPackage& p : unchanged)
    for (const TSourceFile& f : p.files) names.insert(f.made.name);
  for (const auto& [name, sha256] : previous.sha256s)
    if (!names.count(name)) made.removed.push_back(name);
  // A package whose files were all unchanged is empty by now and goes; its "-unchanged"
  // counterpart is added after the others, so the sections fetched by all come first.
  std::erase_if(packages, [](const TPackage& p) { return p.files.empty(); });
  for (TPackage& p : unchanged) packages.push_back(std::move(p));
  made.previous_date = since;
  made.dating_file = dating_name;
}

// Needs the packages already packed: it reads their names, the paths in made.packages and the
// deltas. It also sets made.date and made.time, from one reading of the clock so that the two
// belong together.
std::string ControlFileText(const TControlFileIni& old, const std::vector<TPackage>& packages,
                            const std::vector<std::pair<std::string, TMadeText>>& texts,
                            const TMakeOptions& options, TMadeRelease& made) {
  const double now = NowUtcDayNumber();
  made.date = FormatDateText(now, "/");
  made.time = FormatTimeText(now, ":");
  std::string text = "[update]\ndate=" + made.date + "\ntime=" + made.time + "\ntimezone=UTC\n";
  // Written only when the old file has none; an existing one comes over through KeptKeys below, so
  // the key does not appear twice.
  if (!old.Find("update", "localversion")) {
    const std::string dating = DatingFile(old, packages);
    if (!dating.empty()) text += "localversion=" + dating + "\n";
  }
  // A new description replaces the old one, which is then left out of the kept keys. An empty one
  // lets the old key through.
  if (!options.descr.empty()) text += "descr=" + OneLine(options.descr) + "\n";
  if (options.descr.empty())
    text += KeptKeys(old, "update", {"date", "time", "timezone"});
  else
    text += KeptKeys(old, "update", {"date", "time", "timezone", "descr"});

  // Sections written afresh below, so their old form is not copied. Only texts found this time
  // count as owned: the section of a text not found is carried over whole.
  std::vector<std::string> owned = {"update", "files"};
  for (const auto& t : texts) owned.push_back(t.first);
  for (const IniFile::Section& s : old.Sections()) {
    const bool ours = IsFileSection(s.name) ||
                      std::any_of(owned.begin(), owned.end(),
                                  [&](const std::string& o) { return EqualsIgnoreAsciiCase(s.name, o); });
    if (!ours) text += "\n[" + std::string(s.name) + "]\n" + KeptKeys(old, s.name, {});
  }

  text += "\n[files]\ncount=" + std::to_string(packages.size()) + "\n";
  // Sections are numbered from 1: two packages give count=2, [file1] and [file2]. The base URL
  // must end in a slash here, as the name is appended directly.
  for (size_t i = 0; i < packages.size(); ++i) {
    const TPackage& p = packages[i];
    text += "\n[file" + std::to_string(i + 1) + "]\nurl=" + options.base_url + p.name +
            "\ntargetdir={TMP}\\Korvl\ndescr=" + p.descr + "\n" + p.condition;
    for (const TSourceFile& f : p.files)
      text += "; " + f.made.name + " " + std::to_string(f.made.size) + " bytes" +
              (f.made.version.empty() ? "" : ", version " + f.made.version) + "\n";
    // The size of the zip itself, not the sum of its files. made.packages must be in the order of
    // `packages` for the index to fit.
    text += "filesize=" + std::to_string(fs::file_size(PathFromUtf8(made.packages[i]))) + "\n";
    text += DeltaKeys(made.deltas, p.name, options.base_url);
  }
  // The old sha256 is dropped with the old address, since it belongs to the text served before;
  // other keys of the section stay.
  for (const auto& [section, made_text] : texts)
    text += "\n[" + section + "]\nfile=" + options.base_url + made_text.served + "\n" +
            KeptKeys(old, section, {"file", "sha256"});
  return text;
}

std::string WithTrailingSlash(std::string url) {
  if (!url.ends_with('/')) url += '/';
  return url;
}

}  // namespace

TMadeRelease MakeRelease(const fs::path& release_folder, const TMakeOptions& given,
                         const std::vector<fs::path>& delta_from) {
  // A copy, because the base URL is completed below while the caller's options stay as given.
  TMakeOptions options = given;
  if (options.base_url.find("://") == std::string::npos)
    throw TReleaseError("the base URL " + options.base_url +
                        " is no full address (https://host/downloads/version7/)");
  options.base_url = WithTrailingSlash(options.base_url);
  std::vector<TPackage> packages = SortFiles(release_folder / kReleaseFilesFolder);
  const fs::path control = release_folder / ControlFileName();
  std::error_code failed;
  // Without a control file yet, an empty one stands in: nothing is kept and nothing is removed
  // later.
  const TControlFileIni old =
      fs::exists(control, failed) ? TControlFileIni::Open(control) : TControlFileIni::FromBytes("");

  TMadeRelease made;
  // Has to come before packing, as it decides which files go into which zip.
  if (!options.previous.empty()) SplitByPrevious(packages, options.previous, DatingFile(old, packages), made);
  for (TPackage& p : packages) {
    // Sets p.name and each file's package, which the rest of the loop uses.
    WriteServedPackage(release_folder, p);
    std::vector<fs::path> files;
    for (const TSourceFile& f : p.files) {
      files.push_back(f.path);
      made.files.push_back(f.made);
    }
    made.packages.push_back(Utf8Path(release_folder / p.name));
    for (TMadeDelta& d : MakePackageDeltas(release_folder, p.name, files, delta_from))
      made.deltas.push_back(std::move(d));
  }
  const auto texts = WriteTexts(release_folder);
  for (const auto& t : texts) made.texts.push_back(t.second);
  std::string text = ControlFileText(old, packages, texts, options, made);
  // Signing errors are passed on as TReleaseError, so a caller handles them like the other
  // refusals here.
  try {
    text = WithFileDigests(text, release_folder);
  } catch (const TSigningError& e) {
    throw TReleaseError(e.what());
  }
  // The new control file is in place before old files are removed. If a step up to here throws,
  // the old control file still finds the files it names.
  WriteFileAtomically(control, text);
  RemoveReplacedFiles(release_folder, old, text);
  return made;
}
