#include "engine/cabinet/CabinetExtraction.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/cabinet/CabinetEntry.h"
#include "engine/cabinet/MspackSystem.h"
#include "engine/cabinet/UnpackAhead.h"
#include "platform/FileBatch.h"
#include "platform/FileIO.h"
#include "platform/FolderWalk.h"
#include "platform/PathRoutines.h"
#include "platform/PathText.h"

namespace {

std::mutex& ExtractionMutex() {
  static std::mutex mutex;
  return mutex;
}

struct DestroyDecompressor {
  void operator()(mscab_decompressor* d) const { mspack_destroy_cab_decompressor(d); }
};
using Decompressor = std::unique_ptr<mscab_decompressor, DestroyDecompressor>;

bool CanOpenForReading(const std::string& path) { return bool(OpenFileForReading(path)); }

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

// The time an entry's file gets; none leaves the time of writing, for a
// stored time of 0 and for an impossible date, which the system's
// conversion would refuse.
std::optional<time_t> StoredWriteTime(const mscabd_file& f) {
  if (StoredTimeIsZero(f)) return std::nullopt;
  return DosLocalTime(f.date_y, f.date_m, f.date_d, f.time_h, f.time_m, f.time_s);
}

// Entries up to this size are gathered whole and written on the batch's
// threads; larger ones are written here as they come.
constexpr uint64_t kLargestGathered = 1 << 20;

// Writes the entries of one cabinet below its target; the files are flushed
// to disk together when placed.
class TCabinetWriter {
 public:
  // `files`: how many entries it will write, told before any other thread runs.
  TCabinetWriter(const std::string& target, size_t files)
      : target_(target), batch_({.expected_files = files}) {
    // The target is a plain prefix of each name: up to its last '/' it names
    // a folder of the caller's choosing; the rest begins each entry's name.
    const std::string folder = ParentFolder(target);
    base_path_ = folder.empty() ? "." : folder;
    prefix_ = target.substr(folder.size());
  }

  // Writes `file` from the next pieces `unpacked` gives.
  bool Extract(const mscabd_file& file, TUnpackAhead& unpacked);
  bool Place();

 private:
  // The open folder `relative_folder` below the base, made when missing.
  int OpenedFolder(const std::string& relative_folder);
  // Gives `take` each piece of the next entry's bytes; false when it did not unpack whole.
  static bool ForEachPiece(TUnpackAhead& unpacked, const std::function<void(const char*, size_t)>& take);

  const std::string& target_;
  std::string base_path_, prefix_;
  TFileHandle base_;
  std::string last_folder_;  // the folder of the previous entry, below the base
  TFileHandle last_folder_fd_;
  TFileBatch batch_;
};

// Folders below the base are entered and made without following a link, so
// that a link already there cannot send files elsewhere.
int TCabinetWriter::OpenedFolder(const std::string& relative_folder) {
  if (!base_) {
    std::error_code ec;
    std::filesystem::create_directories(PathFromUtf8(base_path_), ec);
    base_ = OpenFolder(base_path_);
    if (!base_) return -1;
  }
  if (!last_folder_fd_ || relative_folder != last_folder_) {
    last_folder_fd_ = OpenFolderBelow(base_.Get(), relative_folder, true,
                                      [this](int in) { batch_.FlushWithPlacement(in); });
    last_folder_ = relative_folder;
  }
  return last_folder_fd_.Get();
}

bool TCabinetWriter::ForEachPiece(TUnpackAhead& unpacked,
                                  const std::function<void(const char*, size_t)>& take) {
  for (;;) {
    const TUnpackAhead::Piece piece = unpacked.Next();
    if (piece.size > 0) take(piece.data, piece.size);
    if (piece.end) return piece.whole;
  }
}

bool TCabinetWriter::Extract(const mscabd_file& file, TUnpackAhead& unpacked) {
  auto inner = EntryRelativePath(file.filename, (file.attribs & MSCAB_ATTRIB_UTF_NAME) != 0);
  if (!inner) return false;
  const std::string relative = prefix_ + *inner;
  const size_t slash = relative.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : relative.substr(0, slash);
  const std::string name = relative.substr(slash + 1);
  try {
    const int dir = OpenedFolder(folder);
    if (dir < 0) return false;
    if (file.length <= kLargestGathered) {
      std::vector<char> bytes;
      bytes.reserve(file.length);
      if (!ForEachPiece(unpacked, [&](const char* p, size_t n) { bytes.insert(bytes.end(), p, p + n); }))
        return false;
      batch_.Add(dir, name, target_ + *inner, std::move(bytes), StoredWriteTime(file));
      return true;
    }
    batch_.Begin(dir, name, target_ + *inner);
    if (!ForEachPiece(unpacked, [this](const char* p, size_t n) { batch_.Write(p, n); })) {
      batch_.Abandon();
      return false;
    }
    if (auto written = StoredWriteTime(file)) SetWriteTime(batch_.File(), written);
    batch_.Finish();
    return true;
  } catch (const std::system_error&) {
    batch_.Abandon();
    return false;
  }
}

bool TCabinetWriter::Place() {
  try {
    batch_.Place();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

int ExtractEntries(mscab_decompressor* cabd, MspackSystem& sys, const mscabd_cabinet& cab,
                   const std::string& target) {
  auto entries = EntriesInDataOrder(cab);
  if (!EntriesShareNoData(entries)) return -1;
  TCabinetWriter writer(target, entries.size());
  bool extracted = true;
  {
    TUnpackAhead unpacked(cabd, sys, entries);
    for (const mscabd_file* f : entries)
      if (!(extracted = writer.Extract(*f, unpacked))) break;
  }  // the unpacking stops here when an entry failed
  // Files written before a failure stay.
  const bool placed = writer.Place();
  return extracted && placed ? 0 : -1;
}

}  // namespace

int ExtractCabinet(const std::string& cabinet, const std::string& target) {
  std::lock_guard<std::mutex> lock(ExtractionMutex());
  if (!CanOpenForReading(cabinet)) return -1;
  // Read ahead in large blocks: libmspack asks for a few KiB at a time.
  MspackSystem sys(64 * 1024);
  if (!sys.get()) return -1;
  Decompressor cabd(mspack_create_cab_decompressor(sys.get()));
  if (!cabd) return -1;
  mscabd_cabinet* cab = cabd->open(cabd.get(), cabinet.c_str());
  if (!cab) return -1;  // not a cabinet, or one whose directory is damaged
  int result = ExtractEntries(cabd.get(), sys, *cab, target);
  cabd->close(cabd.get(), cab);
  return result;
}
