#include "app/PackageInstall.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/delta/DeltaFormat.h"
#include "engine/delta/DeltaOffer.h"
#include "engine/delta/Sha256Stream.h"
#include "platform/FileBatch.h"
#include "platform/FileIO.h"
#include "platform/FolderWalk.h"
#include "platform/PathRoutines.h"
#include "platform/PathText.h"
#include "suite/KV7_installable_files_types.h"

namespace {

namespace fs = std::filesystem;

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;
using EntryPtr = std::unique_ptr<zip_file_t, EntryCloser>;

// Entries pass through a buffer of this size, so memory stays the same
// whatever an entry's size.
constexpr size_t kEntryBuffer = size_t(256) << 10;

[[noreturn]] void ReaderError(const std::string& what, zip_error_t* error) {
  throw std::runtime_error(what + ": " + zip_error_strerror(error));
}

ArchivePtr OpenArchive(const std::string& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw std::runtime_error("cannot open archive " + path + ": " + message);
  }
  return ArchivePtr(archive);
}

// The file type and permission bits that an archive made on Unix records for
// an entry, as Unix writes them on every system; none from other systems.
using TUnixMode = uint32_t;
constexpr TUnixMode kUnixTypeBits = 0170000, kUnixRegular = 0100000, kUnixLink = 0120000;

std::optional<TUnixMode> UnixMode(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0 ||
      opsys != ZIP_OPSYS_UNIX)
    return std::nullopt;
  return TUnixMode(attributes >> 16);
}

bool IsSymbolicLink(zip_t* archive, zip_uint64_t index) {
  auto mode = UnixMode(archive, index);
  return mode && (*mode & kUnixTypeBits) == kUnixLink;
}

// The permission bits of a new file: the archive's for a regular file made on
// Unix (set-user-ID, set-group-ID and sticky bits are never taken over),
// else the default; a program also runs wherever it can be read.
TFileModeRule ModeRule(zip_t* archive, zip_uint64_t index, Texetype kind) {
  TFileModeRule rule;
  auto mode = UnixMode(archive, index);
  if (mode && (*mode & kUnixTypeBits) == kUnixRegular)
    rule.new_file = *mode & 0777;  // no file type: no mode recorded
  rule.executable = ProgramFileKinds.Contains(kind);
  return rule;
}

// Entries whose compressed data overlap let a small archive unpack to far more
// than its size; honest entries never share bytes, so together they fit in the file.
void RefuseOverlappingEntries(zip_t* archive, zip_int64_t entries, const std::string& archive_path) {
  std::error_code ec;
  const uint64_t file_size = fs::file_size(PathFromUtf8(archive_path), ec);
  uint64_t total = 0;
  for (zip_int64_t i = 0; i < entries && !ec; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_COMP_SIZE))
      continue;
    total += std::min<uint64_t>(stat.comp_size, file_size + 1);
    if (total > file_size)
      throw std::runtime_error("the entries of " + archive_path + " claim more data than the archive holds");
  }
}

// The folder an entry of this kind goes to; none when it is not installed.
std::optional<std::string> TargetFolder(Texetype kind, const TPackageTargets& targets) {
  if (DataFileKinds.Contains(kind)) {
    if (targets.docs_folder.empty()) return std::nullopt;  // no settings-and-data folder was found
    return targets.docs_folder;
  }
  if (!ProgramFileKinds.Contains(kind)) return std::nullopt;
  return targets.app_folder;
}

// The target folders of one archive, each opened when its first file arrives.
class TTargetFolders {
 public:
  explicit TTargetFolders(TFileBatch& batch) : batch_(batch) {}

  // The open folder for a file of this rule in `folder`; `shown` is the path
  // the file gets. The running updater cannot replace itself: its new copy
  // waits in "temp", which is made when missing but never entered through a link.
  int Open(const std::string& folder, TFileNameRule rule, const std::string& shown) {
    const bool into_temp = rule == TFileNameRule::fnrInstallIntoTemp;
    auto& slot = opened_[{folder, into_temp}];
    if (slot) return slot.Get();
    // An empty folder would put the file into the root or the working folder.
    if (folder.empty())
      throw std::system_error(ENOENT, std::generic_category(), "no folder to install " + shown);
    if (into_temp) fs::create_directories(PathFromUtf8(folder));
    TFileHandle base = OpenFolder(folder);
    if (base && into_temp)
      base = OpenFolderBelow(base.Get(), "temp", true, [this](int in) { batch_.FlushWithPlacement(in); });
    if (!base) throw std::system_error(errno, std::generic_category(), "cannot install " + shown);
    slot = std::move(base);
    return slot.Get();
  }

 private:
  TFileBatch& batch_;
  std::map<std::pair<std::string, bool>, TFileHandle> opened_;
};

class TPackageInstaller {
 public:
  TPackageInstaller(zip_t* archive, const std::string& archive_path, const TPackageTargets& targets,
                    TFileBatch& batch, TTargetFolders& folders)
      : archive_(archive),
        archive_path_(archive_path),
        targets_(targets),
        left_to_write_(targets.archive_byte_limit),
        batch_(batch),
        folders_(folders),
        buffer_(kEntryBuffer) {}

  // True when the entry was installed (put into the batch).
  bool InstallEntry(zip_uint64_t index);

 private:
  size_t ReadSome(zip_file_t* entry, uint64_t room, const std::string& where);

  zip_t* archive_;
  const std::string& archive_path_;
  const TPackageTargets& targets_;
  uint64_t left_to_write_;
  TFileBatch& batch_;
  TTargetFolders& folders_;
  std::vector<char> buffer_;
};

// Never more than the entry declared (`room` is what is left of that), so
// that the bound on the archive holds.
size_t TPackageInstaller::ReadSome(zip_file_t* entry, uint64_t room, const std::string& where) {
  zip_int64_t n = zip_fread(entry, buffer_.data(), buffer_.size());
  if (n < 0) ReaderError("cannot read " + where, zip_file_get_error(entry));
  if (uint64_t(n) > room) throw std::runtime_error(where + " holds more data than its header declares");
  return size_t(n);
}

bool TPackageInstaller::InstallEntry(zip_uint64_t index) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_, index, 0, &stat) != 0)
    ReaderError("cannot read entry " + std::to_string(index) + " of " + archive_path_,
                zip_get_error(archive_));
  const std::string stored_name = stat.name ? stat.name : "";
  const std::string bare(BareName(stored_name));
  const std::string_view extension = ExtensionOf(bare);
  // Only the bare name is ever written, so no entry reaches outside its folder.
  if (extension.empty() || bare == "." || bare == "..") return false;

  const Texetype kind = ExtensionToExeType(extension);
  const std::optional<std::string> folder = TargetFolder(kind, targets_);
  if (!folder) return false;
  const TFileNameRule rule = FileNameRule(bare, targets_.occasional_dll_name, targets_.own_exe_name);
  if (rule == TFileNameRule::fnrSkip) return false;

  const std::string where = "entry " + stored_name + " of " + archive_path_;
  // A link's content is only the path it points to, never the file meant.
  if (IsSymbolicLink(archive_, index)) throw std::runtime_error(where + " is a symbolic link");
  const uint64_t declared = (stat.valid & ZIP_STAT_SIZE) ? stat.size : UINT64_MAX;
  if (declared > left_to_write_)
    throw std::runtime_error(where + " declares " + std::to_string(declared) + " bytes, more than the " +
                             std::to_string(left_to_write_) + " this archive may still write");

  EntryPtr entry(zip_fopen_index(archive_, index, 0));
  if (!entry) ReaderError("cannot open " + where, zip_get_error(archive_));
  size_t n = ReadSome(entry.get(), declared, where);
  if (n == 0) return false;  // an empty entry is neither written nor counted

  // An empty folder is shown as the root, as it always was, never as a relative name.
  const std::string shown =
      WithTrailingDelimiter(folder->empty() ? "/" : *folder) +
      (rule == TFileNameRule::fnrInstallIntoTemp ? "temp" + std::string(1, kPathDelimiters[0]) : "") + bare;
  const auto wanted = targets_.only_with_sha256.find(shown);
  const bool checked = !targets_.only_with_sha256.empty();
  if (checked && wanted == targets_.only_with_sha256.end()) return false;
  batch_.Begin(folders_.Open(*folder, rule, shown), bare, shown, ModeRule(archive_, index, kind));
  TSha256Stream digest;
  uint64_t have = 0;
  for (; n > 0; n = ReadSome(entry.get(), declared - have, where)) {
    have += n;
    batch_.Write(buffer_.data(), n);
    if (checked) digest.Add(buffer_.data(), n);
  }
  if (checked && DigestHex(digest.Finish()) != wanted->second) {
    batch_.Abandon();
    throw std::runtime_error(where + " is not the file installed: its sha256 differs");
  }
  batch_.Finish();
  left_to_write_ -= have;
  return true;
}

int UnzipInto(const std::string& archive_path, const TPackageTargets& targets,
              const std::function<void()>& pump_messages, TFileBatch& batch, TTargetFolders& folders) {
  ArchivePtr archive = OpenArchive(archive_path);
  const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  RefuseOverlappingEntries(archive.get(), entries, archive_path);
  TPackageInstaller installer(archive.get(), archive_path, targets, batch, folders);
  int count = 0;
  for (zip_int64_t i = 0; i < entries; ++i) {
    if (pump_messages) pump_messages();
    if (installer.InstallEntry(zip_uint64_t(i))) ++count;
  }
  return count;
}

}  // namespace

int UnzipArchive(const std::string& archive_path, const TPackageTargets& targets,
                 const std::function<void()>& pump_messages) {
  TPackageBatch batch(targets.before_placing);
  return batch.InstallAndPlace([&] { return batch.Unzip(archive_path, targets, pump_messages); });
}

std::string InstalledPackageFile(const std::string& bare_name, const TPackageTargets& targets) {
  const std::optional<std::string> folder = TargetFolder(ExtensionToExeType(ExtensionOf(bare_name)), targets);
  if (!folder || folder->empty() || bare_name.find('/') != std::string::npos ||
      FileNameRule(bare_name, targets.occasional_dll_name, targets.own_exe_name) == TFileNameRule::fnrSkip)
    return {};
  return WithTrailingDelimiter(*folder) + bare_name;
}

namespace {

// Copies one rebuilt file into the batch; false when it is empty (never written, as an empty entry).
bool InstallRebuiltFile(const std::string& source, const std::string& bare, const TPackageTargets& targets,
                        TFileBatch& batch, TTargetFolders& folders, std::vector<char>& buffer) {
  const Texetype kind = ExtensionToExeType(ExtensionOf(bare));
  const std::optional<std::string> folder = TargetFolder(kind, targets);
  const TFileNameRule rule = FileNameRule(bare, targets.occasional_dll_name, targets.own_exe_name);
  TFileHandle file = OpenRegularFileForReading(source);
  if (!file) throw std::system_error(errno, std::generic_category(), "cannot read " + source);
  TByteCount n = ReadFully(file.Get(), buffer.data(), buffer.size());
  if (n <= 0) {
    if (n < 0) throw std::system_error(errno, std::generic_category(), "cannot read " + source);
    return false;
  }
  const std::string shown = WithTrailingDelimiter(folder->empty() ? "/" : *folder) +
                            (rule == TFileNameRule::fnrInstallIntoTemp ? "temp/" : "") + bare;
  TFileModeRule mode;
  mode.executable = ProgramFileKinds.Contains(kind);
  batch.Begin(folders.Open(*folder, rule, shown), bare, shown, mode);
  for (; n > 0; n = ReadFully(file.Get(), buffer.data(), buffer.size()))
    batch.Write(buffer.data(), size_t(n));
  if (n < 0) throw std::system_error(errno, std::generic_category(), "cannot read " + source);
  batch.Finish();
  return true;
}

int InstallRebuiltFiles(const std::string& folder, const TPackageTargets& targets,
                        const std::function<void()>& pump_messages, TFileBatch& batch,
                        TTargetFolders& folders) {
  std::ifstream index(fs::path(WithTrailingDelimiter(folder) + std::string(kRebuiltIndexName)));
  if (!index) throw std::runtime_error("the rebuilt package " + folder + " has no index");
  std::vector<char> buffer(kEntryBuffer);
  int count = 0;
  for (std::string line; std::getline(index, line);) {
    if (pump_messages) pump_messages();
    const std::string bare = line.substr(std::min<size_t>(2, line.size()));
    const std::string installed = line.size() < 3 ? std::string() : InstalledPackageFile(bare, targets);
    if (installed.empty()) continue;
    // An unchanged file is written anew as the archive's would be: the file
    // that dates the installation must say that this release is installed.
    const std::string source = line[0] == 'U' ? installed : WithTrailingDelimiter(folder) + bare;
    if (InstallRebuiltFile(source, bare, targets, batch, folders, buffer)) ++count;
  }
  return count;
}

}  // namespace

int InstallRebuiltPackage(const std::string& folder, const TPackageTargets& targets,
                          const std::function<void()>& pump_messages) {
  TPackageBatch batch(targets.before_placing);
  return batch.InstallAndPlace([&] { return batch.InstallRebuilt(folder, targets, pump_messages); });
}

struct TPackageBatch::Parts {
  TFileBatch files;
  TTargetFolders folders{files};
};

TPackageBatch::TPackageBatch(const std::function<void(const std::vector<std::string>&)>& before_placing)
    : parts_(std::make_unique<Parts>()) {
  if (before_placing) parts_->files.BeforePlacing(before_placing);
}

TPackageBatch::~TPackageBatch() = default;

int TPackageBatch::Unzip(const std::string& archive_path, const TPackageTargets& live_targets,
                         const std::function<void()>& pump_messages) {
  // A folder changed while messages are pumped counts from the next archive on.
  const TPackageTargets targets = live_targets;
  return UnzipInto(archive_path, targets, pump_messages, parts_->files, parts_->folders);
}

int TPackageBatch::InstallRebuilt(const std::string& folder, const TPackageTargets& live_targets,
                                  const std::function<void()>& pump_messages) {
  const TPackageTargets targets = live_targets;
  struct RemoveAfterwards {
    const std::string& folder;
    ~RemoveAfterwards() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } remove_afterwards{folder};
  // Its unchanged files are copied from where they are installed, which the
  // packages before it may have just replaced.
  Place();
  return InstallRebuiltFiles(folder, targets, pump_messages, parts_->files, parts_->folders);
}

void TPackageBatch::Place() { parts_->files.Place(); }

int TPackageBatch::InstallAndPlace(const std::function<int()>& install) {
  int count = 0;
  try {
    count = install();
  } catch (...) {
    // The files finished before the error are installed all the same.
    try {
      Place();
    } catch (const std::exception&) {
      // the first error is the one to report
    }
    throw;
  }
  Place();
  return count;
}
