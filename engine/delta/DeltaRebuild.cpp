#include "engine/delta/DeltaRebuild.h"

#include <zstd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include "engine/delta/DeltaOffer.h"
#include "engine/delta/Sha256Stream.h"
#include "platform/AtomicFile.h"
#include "platform/FileIO.h"
#include "platform/PathRoutines.h"
#include "platform/PathText.h"

namespace {

struct DCtxFree {
  void operator()(ZSTD_DCtx* ctx) const { ZSTD_freeDCtx(ctx); }
};

// The delta read front to back; any short read is a delta cut short.
class TDeltaReader {
 public:
  explicit TDeltaReader(const std::string& path) : path_(path), file_(OpenRegularFileForReading(path)) {
    if (!file_) throw TDeltaError("cannot open the delta " + path + ": " + std::strerror(errno));
  }

  void Read(void* into, size_t size) {
    const TByteCount got = ReadFully(file_.Get(), into, size);
    if (got < 0) throw TDeltaError("cannot read the delta " + path_ + ": " + std::strerror(errno));
    if (size_t(got) != size) throw TDeltaError("the delta " + path_ + " is cut short");
  }
  std::string Bytes(size_t size) {
    std::string bytes(size, '\0');
    Read(bytes.data(), size);
    return bytes;
  }
  uint64_t Number(int bytes) {
    unsigned char raw[8] = {};
    Read(raw, size_t(bytes));
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | raw[i];
    return value;
  }
  bool AtEnd() {
    char byte;
    return ReadFully(file_.Get(), &byte, 1) == 0;
  }

 private:
  std::string path_;
  TFileHandle file_;
};

bool IsBareName(const std::string& name) {
  return !name.empty() && name.size() <= kMaxDeltaNameBytes && name != "." && name != ".." &&
         name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

class TRebuilder {
 public:
  TRebuilder(TDeltaReader& delta, uint32_t segment, uint32_t margin, const std::string& folder)
      : delta_(delta),
        segment_(segment),
        margin_(margin),
        folder_(WithTrailingDelimiter(folder)),
        frame_(ZSTD_compressBound(segment)),
        out_(segment),
        dctx_(ZSTD_createDCtx()) {
    if (!dctx_ || ZSTD_isError(ZSTD_DCtx_setParameter(dctx_.get(), ZSTD_d_windowLogMax, kDeltaWindowLog)))
      throw TDeltaError("zstd cannot decode");
  }

  // Writes the entry `name` of `size` bytes, patched against `base` when it is open.
  void Write(const std::string& name, uint64_t size, const std::string& sha256, const TFileHandle* base,
             uint64_t base_size);

 private:
  size_t DecodeSegment(const std::string& name, uint64_t offset, size_t length, const TFileHandle* base,
                       uint64_t base_size);

  TDeltaReader& delta_;
  uint32_t segment_, margin_;
  std::string folder_;
  std::vector<char> frame_, out_, window_;
  std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx_;
};

size_t TRebuilder::DecodeSegment(const std::string& name, uint64_t offset, size_t length,
                                 const TFileHandle* base, uint64_t base_size) {
  const uint64_t frame_length = delta_.Number(4);
  if (frame_length > frame_.size()) throw TDeltaError(name + ": a frame larger than its segment can be");
  delta_.Read(frame_.data(), size_t(frame_length));
  ZSTD_DCtx_reset(dctx_.get(), ZSTD_reset_session_only);
  if (base) {
    const TBaseWindow window = BaseWindowOf(offset, length, base_size, margin_);
    window_.resize(size_t(window.length));
    const TByteCount got =
        ReadFullyAt(base->Get(), window_.data(), window_.size(), TFileOffset(window.offset));
    if (got != TByteCount(window_.size())) throw TDeltaError(name + ": its installed base cannot be read");
    if (ZSTD_isError(ZSTD_DCtx_refPrefix(dctx_.get(), window_.data(), window_.size())))
      throw TDeltaError("zstd cannot take the base of " + name);
  }
  const size_t made =
      ZSTD_decompressDCtx(dctx_.get(), out_.data(), length, frame_.data(), size_t(frame_length));
  if (ZSTD_isError(made))
    throw TDeltaError(name + ": a patch that does not apply (" + ZSTD_getErrorName(made) + ")");
  if (made != length) throw TDeltaError(name + ": a patch that gives a segment of another size");
  return made;
}

void TRebuilder::Write(const std::string& name, uint64_t size, const std::string& sha256,
                       const TFileHandle* base, uint64_t base_size) {
  const std::string path = folder_ + name;
  TFileHandle out = CreateNewPrivateFile(path);
  if (!out) throw TDeltaError("cannot write " + path + ": " + std::strerror(errno));
  TSha256Stream digest;
  for (uint64_t offset = 0; offset < size; offset += segment_) {
    const size_t length = size_t(std::min<uint64_t>(segment_, size - offset));
    DecodeSegment(name, offset, length, base, base_size);
    digest.Add(out_.data(), length);
    if (!WriteAll(out.Get(), out_.data(), length))
      throw TDeltaError("cannot write " + path + ": " + std::strerror(errno));
  }
  if (!out.Close()) throw TDeltaError("cannot write " + path + ": " + std::strerror(errno));
  if (digest.Finish() != sha256) throw TDeltaError(name + ": the rebuilt file's sha256 is not the release's");
}

}  // namespace

std::vector<TRebuiltEntry> RebuildDeltaPackage(const std::string& delta_path, const TDeltaBaseLookup& base_of,
                                               const std::string& folder, uint64_t byte_limit) {
  TDeltaReader delta(delta_path);
  if (delta.Bytes(kDeltaMagic.size()) != kDeltaMagic) throw TDeltaError(delta_path + " is no delta package");
  const uint64_t segment = delta.Number(4), margin = delta.Number(4), count = delta.Number(4);
  if (segment == 0 || segment > kMaxDeltaSegmentBytes || margin > kMaxDeltaMarginBytes ||
      count > kMaxDeltaEntries)
    throw TDeltaError(delta_path + " asks for more memory than a delta may");
  TRebuilder rebuilder(delta, uint32_t(segment), uint32_t(margin), folder);
  std::vector<TRebuiltEntry> entries;
  std::set<std::string> names;
  for (uint64_t i = 0; i < count; ++i) {
    TRebuiltEntry entry;
    entry.name = delta.Bytes(size_t(delta.Number(2)));
    if (!IsBareName(entry.name) || !names.insert(entry.name).second)
      throw TDeltaError(delta_path + " names a file that is no bare name of its own: " + entry.name);
    const uint64_t kind = delta.Number(1);
    if (kind > uint64_t(TDeltaKind::whole)) throw TDeltaError(entry.name + ": a kind of entry no delta has");
    entry.kind = TDeltaKind(kind);
    const uint64_t size = delta.Number(8);
    if (entry.kind != TDeltaKind::unchanged) {
      if (size > byte_limit) throw TDeltaError(entry.name + ": more bytes than a delta may write");
      byte_limit -= size;
    }
    const std::string sha256 = delta.Bytes(32);
    entry.sha256 = DigestHex(sha256);
    if (entry.kind == TDeltaKind::unchanged) {
      entry.base_sha256 = entry.sha256;
    } else if (entry.kind == TDeltaKind::whole) {
      rebuilder.Write(entry.name, size, sha256, nullptr, 0);
    } else {
      const uint64_t base_size = delta.Number(8);
      entry.base_sha256 = DigestHex(delta.Bytes(32));
      const std::string base_path = base_of(entry.name);
      TFileInfo info;
      TFileHandle base = base_path.empty() ? TFileHandle() : OpenRegularFileForReading(base_path, &info);
      if (!base) throw TDeltaError(entry.name + ": its installed base cannot be opened");
      if (info.size != base_size)
        throw TDeltaError(entry.name + ": its installed base is not the delta's base");
      rebuilder.Write(entry.name, size, sha256, &base, base_size);
    }
    entries.push_back(std::move(entry));
  }
  if (!delta.AtEnd()) throw TDeltaError(delta_path + " holds more than its files");
  return entries;
}

void WriteRebuiltIndex(const std::string& folder, const std::vector<TRebuiltEntry>& entries) {
  std::string text;
  for (const TRebuiltEntry& entry : entries)
    text += (entry.kind == TDeltaKind::unchanged ? "U " : "R ") + entry.name + "\n";
  WriteFileAtomically(PathFromUtf8(WithTrailingDelimiter(folder) + std::string(kRebuiltIndexName)), text);
}
