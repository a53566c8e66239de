#include "app/PackageInstall.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "platform/AtomicFile.h"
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

constexpr uint64_t kLargestEntry = uint64_t(4) << 30;
// Buffers grow towards the declared size only as data arrives, so a lying
// header costs no more memory than the data really inflates to.
constexpr uint64_t kFirstBuffer = uint64_t(64) << 20;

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

uint64_t AvailableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kib = 0;
  while (meminfo >> key >> kib) {
    if (key == "MemAvailable:") return kib * 1024;
    meminfo.ignore(64, '\n');
  }
  return 0;
}

uint64_t LargestEntryAllowed() {
  uint64_t available = AvailableMemory();
  return available ? std::min(kLargestEntry, available) : kLargestEntry;
}

bool IsSymbolicLink(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return false;
  return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// The entry's content, read with a bound: never more than it declared.
std::string ReadEntry(zip_t* archive, zip_uint64_t index, uint64_t declared, const std::string& where) {
  EntryPtr entry(zip_fopen_index(archive, index, 0));
  if (!entry) ReaderError("cannot open " + where, zip_get_error(archive));
  // One byte more than declared, so that data beyond the declared size shows.
  std::string data(std::min(declared, kFirstBuffer) + 1, '\0');
  size_t have = 0;
  for (;;) {
    if (have == data.size()) data.resize(std::min<uint64_t>(declared + 1, uint64_t(data.size()) * 2));
    zip_int64_t n = zip_fread(entry.get(), data.data() + have, data.size() - have);
    if (n < 0) ReaderError("cannot read " + where, zip_file_get_error(entry.get()));
    if (n == 0) break;
    have += size_t(n);
    if (have > declared) throw std::runtime_error(where + " holds more data than its header declares");
  }
  data.resize(have);
  return data;
}

// Entries whose compressed data overlap let a small archive unpack to far more
// than its size; honest entries never share bytes, so together they fit in the file.
void RefuseOverlappingEntries(zip_t* archive, zip_int64_t entries, const std::string& archive_path) {
  std::error_code ec;
  const uint64_t file_size = fs::file_size(archive_path, ec);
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

std::string WithDelimiter(const std::string& folder) {
  return !folder.empty() && folder.back() == '/' ? folder : folder + '/';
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

// The running updater cannot replace itself: its new copy waits in "temp".
fs::path InstalledPath(const std::string& folder, TFileNameRule rule, const std::string& bare) {
  // An empty folder would put the file into the root or the working folder.
  if (folder.empty())
    throw std::system_error(ENOENT, std::generic_category(), "no folder to install " + bare);
  if (rule != TFileNameRule::fnrInstallIntoTemp) return WithDelimiter(folder) + bare;
  const fs::path temp = WithDelimiter(folder) + "temp";
  fs::create_directories(temp);
  return temp / bare;
}

}  // namespace

int UnzipArchive(const std::string& archive_path, const TPackageTargets& live_targets,
                 const std::function<void()>& pump_messages) {
  // A folder changed while messages are pumped counts from the next archive on.
  const TPackageTargets targets = live_targets;
  ArchivePtr archive = OpenArchive(archive_path);
  const uint64_t largest = LargestEntryAllowed();
  const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  RefuseOverlappingEntries(archive.get(), entries, archive_path);
  int count = 0;
  for (zip_int64_t i = 0; i < entries; ++i) {
    if (pump_messages) pump_messages();
    const auto index = zip_uint64_t(i);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), index, 0, &stat) != 0)
      ReaderError("cannot read entry " + std::to_string(i) + " of " + archive_path,
                  zip_get_error(archive.get()));
    const std::string stored_name = stat.name ? stat.name : "";
    const std::string bare(BareName(stored_name));
    const std::string_view extension = ExtensionOf(bare);
    // Only the bare name is ever written, so no entry reaches outside its folder.
    if (extension.empty() || bare == "." || bare == "..") continue;

    const std::optional<std::string> folder = TargetFolder(ExtensionToExeType(extension), targets);
    if (!folder) continue;
    const TFileNameRule rule = FileNameRule(bare, targets.occasional_dll_name, targets.own_exe_name);
    if (rule == TFileNameRule::fnrSkip) continue;

    const std::string where = "entry " + stored_name + " of " + archive_path;
    // A link's content is only the path it points to, never the file meant.
    if (IsSymbolicLink(archive.get(), index)) throw std::runtime_error(where + " is a symbolic link");
    const uint64_t declared = (stat.valid & ZIP_STAT_SIZE) ? stat.size : largest + 1;
    if (declared > largest)
      throw std::runtime_error(where + " declares " + std::to_string(declared) +
                               " bytes, more than can be unpacked in memory");

    const std::string data = ReadEntry(archive.get(), index, declared, where);
    if (data.empty()) continue;
    ++count;
    WriteFileAtomically(InstalledPath(*folder, rule, bare), data);
  }
  return count;
}
