// SZDD expansion on arbitrary bytes: no crash, the file is never lost, and an
// expanded copy has exactly the size its header announces.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/cabinet/SzddExpand.h"
#include "tests/fuzz/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t FileCount(const fs::path& dir) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file() ? 1 : 0;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  ScratchFolder scratch("kvfuzz-szdd");
  fs::path dir = scratch.path, file = dir / "in.ex_";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // The parity of the input's length picks the mode, so the corpus reaches both: 15 bytes keep the
  // source, 14 let it be deleted.
  SzddSource source = size % 2 ? SzddSource::kKeep : SzddSource::kDeleteWhenRenamed;
  SzddExpansion r = ExpandSzddFile(file.string(), source);
  uint64_t announced = 0;
  // The announced size is read little-endian from bytes 10 to 13: 05 01 00 00 gives 5 + 256 = 261.
  // Bytes an input is too short to have count as zero.
  for (int i = 0; i < 4 && 10 + i < int(size); ++i) announced |= uint64_t(data[10 + i]) << (8 * i);
  switch (r.outcome) {
    case SzddOutcome::kExpanded:
      if (fs::file_size(r.path) != announced) __builtin_trap();
      // The source must still exist under kKeep and must be gone otherwise; either mismatch traps.
      if ((source == SzddSource::kKeep) != fs::exists(file)) __builtin_trap();
      break;
    case SzddOutcome::kExpandedInPlace:
      if (r.path != file.string() || fs::file_size(file) != announced) __builtin_trap();
      break;
    default:
      // Every other outcome must leave the folder as it was: the same path returned, the same
      // bytes in it, and no half-written output beside it, which the count of one file would
      // reveal.
      if (r.path != file.string() || Contents(file) != bytes || FileCount(dir) != 1) __builtin_trap();
  }
  return 0;
}
