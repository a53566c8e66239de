/*
 * Makes an update reversible by keeping the old files and writing a line-based journal of them.
 * Begin starts the journal, and Keep extends it before each batch of files is placed. Afterwards
 * Drop ends a finished update, or RollBack undoes an unfinished one, in a later process after Load
 * has rebuilt the lists from the journal. The lists in memory mirror the journal's lines, and the
 * order of flushes keeps the journal from naming a backup that a crash could lose.
 */
#include "engine/ReleaseBackup.h"

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "engine/InstalledManifest.h"
#include "platform/AtomicFile.h"
#include "platform/FileBytes.h"
#include "platform/FileIO.h"
#include "platform/FilePlacement.h"
#include "platform/PathRoutines.h"
#include "platform/PathText.h"

namespace fs = std::filesystem;

namespace {

constexpr uintmax_t kLargestJournal = uintmax_t(256) << 20;
// Stands in the journal for an empty value: in a "keep" line the target was new, in a "file" line
// the digest is not known. Load turns it back into an empty string.
constexpr const char* kNone = "-";

[[noreturn]] void Fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// A name may hold any byte but "/" (an archive's entry names are the
// packager's): a tab or a line break in it must not make a line of its own.
std::string Escaped(const std::string& field) {
  std::string out;
  for (const char c : field) {
    // The '%' is escaped too, or Unescaped could not tell a literal "%09" in a name from a tab. A
    // tab becomes "%09" and "50%" becomes "50%25".
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      static const char* const kHex = "0123456789ABCDEF";
      out += '%';
      out += kHex[(unsigned char)c >> 4];
      out += kHex[c & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string Unescaped(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    const bool escape = field[i] == '%' && i + 2 < field.size() &&
                        std::isxdigit((unsigned char)field[i + 1]) &&
                        std::isxdigit((unsigned char)field[i + 2]);
    if (!escape) {
      out += field[i];
      continue;
    }
    out += char(std::stoi(field.substr(i + 1, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

// The first field must not be empty, since a tab is put only before a field that follows some
// text. A later one may be: {"kept", ""} is written as "kept", a tab and a line break, and is read
// back as two fields.
std::string Line(std::initializer_list<std::string> fields) {
  std::string line;
  for (const std::string& field : fields) line += (line.empty() ? "" : "\t") + Escaped(field);
  return line + "\n";
}

// The fields of each whole line; a last line cut short by a kill is none:
// its file was not placed yet.
std::vector<std::vector<std::string>> JournalLines(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::vector<std::string> fields;
    size_t from = start;
    for (size_t tab; (tab = text.find('\t', from)) < end; from = tab + 1)
      fields.push_back(text.substr(from, tab - from));
    fields.push_back(text.substr(from, end - from));
    // Decoded only after the split, so an escaped tab or line break stays inside its field.
    for (std::string& field : fields) field = Unescaped(field);
    lines.push_back(std::move(fields));
  }
  return lines;
}

}  // namespace

TReleaseBackup::TReleaseBackup(const std::string& app_folder)
    : app_folder_(app_folder), folder_(WithTrailingDelimiter(app_folder + kBackupFolderName)) {}

// When nothing can be read the object stays as it was; otherwise its old state is replaced. Of
// repeated "keep" lines for one target the first counts, because it names the previous release's
// file, while of repeated "file" lines the last digest counts.
bool TReleaseBackup::Load() {
  const std::optional<std::string> text = ReadFileBounded(PathFromUtf8(JournalPath()), kLargestJournal);
  if (!text) return false;
  *this = TReleaseBackup(app_folder_);
  for (const auto& fields : JournalLines(*text)) {
    if (fields.size() == 2 && fields[0] == "run") run_ = fields[1];
    if (fields.size() == 2 && fields[0] == "manifest") manifest_ = fields[1];
    if (fields.size() == 2 && fields[0] == "kept") kept_release_ = fields[1];
    if (fields.size() == 3 && fields[0] == "keep" && kept_targets_.insert(fields[2]).second)
      kept_.push_back({fields[1] == kNone ? "" : fields[1], fields[2]});
    if (fields.size() == 3 && fields[0] == "file")
      NotePlaced({fields[2], fields[1] == kNone ? "" : fields[1]});
  }
  return true;
}

// An earlier update must be rolled back or dropped before this: with the lists just emptied, the
// sweep of the application's backup folder spares none of its kept files, and its journal is
// overwritten.
void TReleaseBackup::Begin(const std::string& run, const std::string& manifest_path,
                           const std::string& kept) {
  *this = TReleaseBackup(app_folder_);
  run_ = run;
  manifest_ = manifest_path;
  kept_release_ = kept;
  BackupFolderFor(app_folder_);  // made, and rid of what an earlier update left
  RemoveFile(PendingManifestPath());
  WriteFileAtomically(PathFromUtf8(JournalPath()),
                      Line({"run", run}) + Line({"manifest", manifest_path}) + Line({"kept", kept}));
}

// Beside the target, so that a link reaches it. The first time a process
// meets a folder, what no journal lists there goes: an earlier update's.
std::string TReleaseBackup::BackupFolderFor(const std::string& target) {
  const std::string parent = ParentFolder(target);
  const std::string folder = WithTrailingDelimiter(parent + kBackupFolderName);
  if (!backup_folders_.insert(folder).second) return folder;
  std::error_code ec;
  if (fs::create_directory(PathFromUtf8(folder), ec)) SyncFolder(parent.empty() ? "." : parent);
  if (ec) Fail(ec.value(), "cannot make the backup folder " + folder);
  // The journal and the pending manifest share the application's backup folder with kept files but
  // are in no "keep" line, so they are named here to survive the sweep.
  std::set<fs::path> listed = {"journal", "manifest.pending"};
  for (const TKept& kept : kept_)
    if (!kept.backup.empty() && ParentFolder(kept.backup) == folder)
      listed.insert(PathFromUtf8(kept.backup).filename());
  for (const auto& entry : fs::directory_iterator(PathFromUtf8(folder), ec))
    if (!listed.count(entry.path().filename())) fs::remove(entry.path(), ec);
  return folder;
}

// The name of the kept file; "" when there was nothing to keep.
std::string TReleaseBackup::KeepOne(const std::string& target) {
  const std::optional<TFileInfo> info = PathInfo(target);
  if (!info) {
    // Only a target known to be absent may count as new, because RollBack deletes a target that
    // has no backup.
    if (errno != ENOENT) Fail(errno, "cannot look at " + target + " to keep it");
    return "";
  }
  // The number keeps names apart within a journal, as kept_ grows with each new target. With two
  // entries in kept_, data.bin is kept as "3-data.bin".
  const std::string backup = BackupFolderFor(target) + std::to_string(kept_.size() + 1) + "-" +
                             target.substr(ParentFolder(target).size());
  std::error_code ec;
  fs::remove(PathFromUtf8(backup), ec);
  fs::create_hard_link(PathFromUtf8(target), PathFromUtf8(backup), ec);
  // A file system without links gets a copy, flushed as a placed file is.
  if (ec) CopyReplacing(target, backup);
  return backup;
}

void TReleaseBackup::Keep(const std::vector<TPlacedFile>& files) {
  std::string lines;
  std::set<std::string> folders;
  for (const TPlacedFile& file : files) {
    // A target replaced twice is kept only the first time; a second backup would hold this
    // update's own file instead of the previous release's.
    if (kept_targets_.insert(file.path).second) {
      const std::string backup = KeepOne(file.path);
      kept_.push_back({backup, file.path});
      if (!backup.empty()) folders.insert(ParentFolder(backup));
      lines += Line({"keep", backup.empty() ? kNone : backup, file.path});
    }
    lines += Line({"file", file.sha256.empty() ? kNone : file.sha256, file.path});
    NotePlaced(file);
  }
  // The backups' names must be on disk before the journal lists them: RollBack takes a listed
  // backup that is missing for one already put back, and would leave the new file in place.
  for (const std::string& folder : folders) SyncFolder(folder);
  Append(lines);
}

void TReleaseBackup::Append(const std::string& lines) {
  TFileHandle journal = OpenForAppending(JournalPath());
  if (!journal || !WriteAll(journal.Get(), lines.data(), lines.size()) || !SyncFileData(journal.Get()) ||
      !journal.Close())
    Fail(errno, "cannot write the backup journal " + JournalPath());
}

// A path seen again keeps its position and only its entry is overwritten: placing a, b and a again
// leaves two entries, a with its latest digest and then b.
void TReleaseBackup::NotePlaced(const TPlacedFile& file) {
  const auto [it, added] = placed_index_.emplace(file.path, placed_.size());
  if (added)
    placed_.push_back(file);
  else
    placed_[it->second] = file;
}

bool TReleaseBackup::RollBack() {
  // Read before Drop, which empties kept_.
  const bool any = !kept_.empty();
  std::set<std::string> folders;
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
    folders.insert(ParentFolder(it->target));
    if (it->backup.empty()) {
      if (!RemoveFile(it->target) && errno != ENOENT) Fail(errno, "cannot remove " + it->target);
    } else if (PathExists(it->backup)) {
      ReplaceFile(it->backup, it->target, TPlacementFlush::kNothing);
    }
    // else put back by a rollback cut off before
  }
  // The restored names are flushed while the journal still exists. If a step above throws, the
  // journal also stays, and RollBack can be run again from the start.
  for (const std::string& folder : folders) SyncFolder(folder.empty() ? "." : folder);
  Drop();
  return any;
}

bool TReleaseBackup::Committed() const {
  const std::optional<TInstalledManifest> manifest = ReadManifest(manifest_);
  // An empty run never counts as committed, or a journal without a run would match a manifest
  // without one.
  return manifest && !run_.empty() && manifest->run == run_;
}

void TReleaseBackup::Drop() {
  // The journal's removal reaches the disk before any backup goes. In the other order a crash
  // could leave a journal whose missing backups look as if they were already restored.
  if (RemoveFile(JournalPath())) SyncFolder(folder_);
  std::error_code ec;
  for (const TKept& kept : kept_)
    if (!kept.backup.empty()) fs::remove(PathFromUtf8(kept.backup), ec);
  fs::remove(PathFromUtf8(PendingManifestPath()), ec);
  // Removing a folder that still holds something fails, and that error is ignored, so each backup
  // folder goes only when nothing is left in it.
  for (const TKept& kept : kept_)
    if (!kept.backup.empty()) fs::remove(PathFromUtf8(ParentFolder(kept.backup)), ec);  // once empty
  fs::remove(PathFromUtf8(folder_), ec);
  *this = TReleaseBackup(app_folder_);
}
