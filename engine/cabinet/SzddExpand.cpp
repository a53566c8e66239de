#include "engine/cabinet/SzddExpand.h"

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/cabinet/MspackSystem.h"
#include "platform/AtomicFile.h"
#include "platform/FileIO.h"
#include "platform/PathRoutines.h"
#include "platform/PathText.h"

namespace {

// Reads and writes in blocks of this size: the decoder itself hands over one byte at a time.
constexpr size_t kBlockSize = 64 * 1024;

struct DestroyDecompressor {
  void operator()(msszdd_decompressor* d) const { mspack_destroy_szdd_decompressor(d); }
};
using Decompressor = std::unique_ptr<msszdd_decompressor, DestroyDecompressor>;

std::error_code Errno(int err) { return {err, std::generic_category()}; }
std::error_code Damaged() { return std::make_error_code(std::errc::bad_message); }

SzddExpansion Failed(const std::string& path, std::error_code error) {
  return {path, SzddOutcome::kFailed, error};
}

// Why the header could not be read: a file too short for one, or with other
// leading bytes, is simply not compressed.
SzddExpansion HeaderFailure(const std::string& path, int mspack_error, const MspackSystem& sys) {
  if (sys.input_errno() != 0) return Failed(path, Errno(sys.input_errno()));
  if (mspack_error == MSPACK_ERR_SIGNATURE || mspack_error == MSPACK_ERR_READ)
    return {path, SzddOutcome::kNotCompressed, {}};
  return Failed(path, Damaged());  // the signature of SZDD with an unknown method
}

// Unpacks into `out`, the new file for `expanded`, which is to replace its old
// file only when the data has exactly the announced size.
std::error_code WriteExpanded(msszdd_decompressor* szdd, msszddd_header* header, MspackSystem& sys,
                              const std::string& expanded, std::optional<TAtomicFile>& out) {
  try {
    out.emplace(PathFromUtf8(expanded));
    AtomicFileOutput file_output(*out);
    BoundedOutput output(file_output, uint64_t(header->length));
    sys.SetOutput(&output);
    int error = szdd->extract(szdd, header, expanded.c_str());
    sys.SetOutput(nullptr);
    // The last block is written when libmspack closes the file: its failure shows here only.
    if (output.error()) return output.error();
    if (error != MSPACK_ERR_OK) return sys.input_errno() ? Errno(sys.input_errno()) : Damaged();
    if (output.written() != uint64_t(header->length)) return Damaged();  // cut short
    return {};
  } catch (const std::system_error& e) {
    sys.SetOutput(nullptr);
    return e.code();
  }
}

}  // namespace

std::string SzddExpandedName(const std::string& path, char missing_char) {
  size_t base = path.find_last_of(kPathDelimiters);
  base = base == std::string::npos ? 0 : base + 1;
  size_t dot = path.find('.', base);
  if (dot == std::string::npos) return path;
  if (dot + 1 == path.size()) return path.substr(0, dot);
  if (path.back() != '_') return path;
  std::string name = path.substr(0, path.size() - 1);
  if (missing_char == '\0') return name;
  if (std::isalpha(static_cast<unsigned char>(missing_char))) {
    bool lower = true;
    for (auto it = path.rbegin(); it != path.rend(); ++it)
      if (std::isalpha(static_cast<unsigned char>(*it))) {
        lower = std::islower(static_cast<unsigned char>(*it)) != 0;
        break;
      }
    missing_char = char(lower ? std::tolower(static_cast<unsigned char>(missing_char))
                              : std::toupper(static_cast<unsigned char>(missing_char)));
  }
  return name + missing_char;
}

SzddExpansion ExpandSzddFile(const std::string& path, SzddSource source) {
  MspackSystem sys(kBlockSize);
  if (!sys.get()) return Failed(path, std::make_error_code(std::errc::not_supported));
  Decompressor szdd(mspack_create_szdd_decompressor(sys.get()));
  if (!szdd) return Failed(path, std::make_error_code(std::errc::not_enough_memory));
  msszddd_header* header = szdd->open(szdd.get(), path.c_str());
  if (!header) return HeaderFailure(path, szdd->last_error(szdd.get()), sys);

  std::string expanded = SzddExpandedName(path, header->missing_char);
  bool own_name = expanded == path;
  if (own_name && source == SzddSource::kKeep) {
    szdd->close(szdd.get(), header);
    return {path, SzddOutcome::kKeptUnderOwnName, {}};
  }
  std::optional<TAtomicFile> out;
  std::error_code error = WriteExpanded(szdd.get(), header, sys, expanded, out);
  szdd->close(szdd.get(), header);
  // Put in place once the source is closed: Windows replaces no file that is open.
  if (!error) {
    try {
      out->Commit();
    } catch (const std::system_error& e) {
      error = e.code();
    }
  }
  if (error) return Failed(path, error);
  if (own_name) return {path, SzddOutcome::kExpandedInPlace, {}};
  if (source == SzddSource::kDeleteWhenRenamed) RemoveFile(path);
  return {expanded, SzddOutcome::kExpanded, {}};
}
