#include "engine/cabinet/CabinetExtraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/cabinet/CabinetEntry.h"
#include "engine/cabinet/MspackSystem.h"
#include "platform/AtomicFile.h"

namespace {

std::mutex& ExtractionMutex() {
  static std::mutex mutex;
  return mutex;
}

struct DestroyDecompressor {
  void operator()(mscab_decompressor* d) const { mspack_destroy_cab_decompressor(d); }
};
using Decompressor = std::unique_ptr<mscab_decompressor, DestroyDecompressor>;

bool CanOpenForReading(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Entries in the order of their stored data. libmspack then unpacks each
// folder once from start to end, where the cabinet's own order could make it
// start over for every entry that lies before the one it just wrote.
std::vector<mscabd_file*> EntriesInDataOrder(const mscabd_cabinet& cab) {
  std::map<const mscabd_folder*, size_t> folder_index;
  for (const mscabd_folder* f = cab.folders; f; f = f->next) folder_index.emplace(f, folder_index.size());
  auto index = [&](const mscabd_file* f) {
    auto it = folder_index.find(f->folder);
    return it == folder_index.end() ? SIZE_MAX : it->second;
  };
  std::vector<mscabd_file*> entries;
  for (mscabd_file* f = cab.files; f; f = f->next) entries.push_back(f);
  std::stable_sort(entries.begin(), entries.end(), [&](const mscabd_file* a, const mscabd_file* b) {
    size_t fa = index(a), fb = index(b);
    return fa != fb ? fa < fb : a->offset < b->offset;
  });
  return entries;
}

// The entries of a folder share its one stream of stored data. Two entries
// claiming the same bytes would let a small cabinet write many times what it
// holds, so such a cabinet is refused before anything is written.
bool EntriesShareNoData(const std::vector<mscabd_file*>& in_data_order) {
  const mscabd_folder* folder = nullptr;
  uint64_t end = 0;
  for (const mscabd_file* f : in_data_order) {
    if (f->length == 0) continue;
    if (f->folder == folder && f->offset < end) return false;
    folder = f->folder;
    end = uint64_t(f->offset) + f->length;
  }
  return true;
}

bool StoredTimeIsZero(const mscabd_file& f) {
  // libmspack decodes the DOS date 0 as day 0 of month 0 of 1980.
  return f.date_d == 0 && f.date_m == 0 && f.date_y == 1980 && f.time_h == 0 && f.time_m == 0 &&
         f.time_s == 0;
}

// An impossible stored date leaves the time of writing, as the system's
// conversion would refuse it.
void SetWriteTime(const std::string& path, const mscabd_file& f) {
  timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  if (!StoredTimeIsZero(f)) {
    auto t = DosLocalTime(f.date_y, f.date_m, f.date_d, f.time_h, f.time_m, f.time_s);
    if (!t) return;
    times[1] = {*t, 0};
  }
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

bool UnpackInto(mscab_decompressor* cabd, MspackSystem& sys, mscabd_file* file, const std::string& path) {
  try {
    TAtomicFile out(path);
    AtomicFileOutput output(out);
    sys.SetOutput(&output);
    int error = cabd->extract(cabd, file, path.c_str());
    sys.SetOutput(nullptr);
    if (error != MSPACK_ERR_OK) return false;
    out.Commit();
    return true;
  } catch (const std::system_error&) {
    sys.SetOutput(nullptr);
    return false;
  }
}

bool ExtractEntry(mscab_decompressor* cabd, MspackSystem& sys, mscabd_file* file, const std::string& target) {
  auto inner = EntryRelativePath(file->filename, (file->attribs & MSCAB_ATTRIB_UTF_NAME) != 0);
  if (!inner) return false;
  std::string path = target + *inner;
  auto folder = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  if (ec || !UnpackInto(cabd, sys, file, path)) return false;
  SetWriteTime(path, *file);
  return true;
}

int ExtractEntries(mscab_decompressor* cabd, MspackSystem& sys, const mscabd_cabinet& cab,
                   const std::string& target) {
  auto entries = EntriesInDataOrder(cab);
  if (!EntriesShareNoData(entries)) return -1;
  for (mscabd_file* f : entries)
    if (!ExtractEntry(cabd, sys, f, target)) return -1;
  return 0;
}

}  // namespace

int ExtractCabinet(const std::string& cabinet, const std::string& target) {
  std::lock_guard<std::mutex> lock(ExtractionMutex());
  if (!CanOpenForReading(cabinet)) return -1;
  MspackSystem sys;
  if (!sys.get()) return -1;
  Decompressor cabd(mspack_create_cab_decompressor(sys.get()));
  if (!cabd) return -1;
  mscabd_cabinet* cab = cabd->open(cabd.get(), cabinet.c_str());
  if (!cab) return -1;  // not a cabinet, or one whose directory is damaged
  int result = ExtractEntries(cabd.get(), sys, *cab, target);
  cabd->close(cabd.get(), cab);
  return result;
}
