#include "engine/delta/DeltaWriting.h"

#include <zstd.h>

#include <fstream>
#include <memory>
#include <system_error>

#include "engine/delta/Sha256Stream.h"
#include "platform/PathText.h"

namespace fs = std::filesystem;

namespace {

constexpr int kQuickLevel = 3;

struct CCtxFree {
  void operator()(ZSTD_CCtx* ctx) const { ZSTD_freeCCtx(ctx); }
};

void PutNumber(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i, value >>= 8) out += char(value & 0xFF);
}

// A file read whole: the publisher's machine holds one release file at a time.
std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) throw TDeltaError("cannot read " + Utf8Path(path));
  return bytes;
}

std::string Sha256Of(const std::string& bytes) {
  TSha256Stream digest;
  digest.Add(bytes.data(), bytes.size());
  return digest.Finish();
}

class TFrameEncoder {
 public:
  explicit TFrameEncoder(const TDeltaSettings& settings) : settings_(settings), cctx_(ZSTD_createCCtx()) {
    if (!cctx_) throw TDeltaError("zstd cannot encode");
  }

  // The frames of every segment of `file`, each against its window of `base` when one is given.
  std::string Frames(const std::string& file, const std::string* base, int level) {
    std::string frames;
    for (size_t offset = 0; offset < file.size(); offset += settings_.segment) {
      const size_t length = std::min<size_t>(settings_.segment, file.size() - offset);
      const std::string frame = Frame(file.data() + offset, length, base, offset, level);
      PutNumber(frames, frame.size(), 4);
      frames += frame;
    }
    return frames;
  }

 private:
  std::string Frame(const char* data, size_t length, const std::string* base, size_t offset, int level) {
    ZSTD_CCtx* c = cctx_.get();
    ZSTD_CCtx_reset(c, ZSTD_reset_session_and_parameters);
    Check(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level));
    Check(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, kDeltaWindowLog));
    Check(ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1));
    Check(ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 1));
    if (base) {
      const TBaseWindow window = BaseWindowOf(offset, length, base->size(), settings_.margin);
      Check(ZSTD_CCtx_refPrefix(c, base->data() + window.offset, size_t(window.length)));
    }
    std::string frame(ZSTD_compressBound(length), '\0');
    const size_t made = ZSTD_compress2(c, frame.data(), frame.size(), data, length);
    Check(made);
    frame.resize(made);
    return frame;
  }

  static void Check(size_t result) {
    if (ZSTD_isError(result)) throw TDeltaError(std::string("zstd: ") + ZSTD_getErrorName(result));
  }

  TDeltaSettings settings_;
  std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx_;
};

}  // namespace

std::vector<TWrittenEntry> WriteDeltaPackage(const fs::path& delta, const std::vector<TDeltaSource>& sources,
                                             const TDeltaSettings& settings) {
  const fs::path part = fs::path(delta).concat(".part");
  std::ofstream out(part, std::ios::binary | std::ios::trunc);
  if (!out) throw TDeltaError("cannot write " + Utf8Path(part));
  std::string header(kDeltaMagic);
  PutNumber(header, settings.segment, 4);
  PutNumber(header, settings.margin, 4);
  PutNumber(header, sources.size(), 4);
  out << header;

  TFrameEncoder encoder(settings);
  std::vector<TWrittenEntry> written;
  for (const TDeltaSource& source : sources) {
    TWrittenEntry entry{Utf8Path(source.file.filename()), TDeltaKind::whole, {}};
    const std::string file = ReadWhole(source.file);
    const std::string sha256 = Sha256Of(file);
    std::string body, base_fields;
    std::string base;
    if (!source.base.empty()) base = ReadWhole(source.base);
    const std::string base_sha256 = source.base.empty() ? std::string() : Sha256Of(base);
    if (!source.base.empty() && base_sha256 == sha256) {
      entry.kind = TDeltaKind::unchanged;
    } else if (source.base.empty()) {
      body = encoder.Frames(file, nullptr, settings.level);
    } else {
      std::string patch = encoder.Frames(file, &base, settings.level);
      // A patch smaller than the file compressed fast is taken without the
      // slow compression of the whole, which would cost most of the time.
      if (patch.size() >= encoder.Frames(file, nullptr, kQuickLevel).size())
        body = encoder.Frames(file, nullptr, settings.level);
      if (body.empty() || patch.size() < body.size()) {
        entry.kind = TDeltaKind::patch;
        body = std::move(patch);
        PutNumber(base_fields, base.size(), 8);
        base_fields += base_sha256;
      }
    }
    if (entry.kind != TDeltaKind::whole) entry.base_sha256 = DigestHex(base_sha256);
    std::string fields;
    PutNumber(fields, entry.name.size(), 2);
    fields += entry.name;
    PutNumber(fields, uint64_t(entry.kind), 1);
    PutNumber(fields, file.size(), 8);
    fields += sha256;
    out << fields << base_fields << body;
    written.push_back(std::move(entry));
  }
  out.close();
  if (!out) throw TDeltaError("cannot write " + Utf8Path(part));
  std::error_code failed;
  fs::rename(part, delta, failed);
  if (failed) throw TDeltaError("cannot name " + Utf8Path(delta) + ": " + failed.message());
  return written;
}
