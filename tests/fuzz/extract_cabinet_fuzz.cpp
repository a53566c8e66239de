// Cabinet extraction on arbitrary bytes: no crash, and nothing written beside
// the target folder.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/cabinet/CabinetExtraction.h"
#include "tests/fuzz/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScratchFolder scratch("kvfuzz-cabinet");
  const fs::path& root = scratch.path;
  fs::path cab = root / "in.cab", target = root / "out";
  {
    // The inner block closes the stream, so the whole cabinet is on disk before extraction opens
    // it.
    std::ofstream out(cab, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  int result = ExtractCabinet(cab.string(), target.string() + "/");
  if (result != 0 && result != -1) __builtin_trap();
  // Only the direct entries of the root are looked at: a member named "../x" that climbed out of
  // the target would appear here next to in.cab and trap.
  for (const auto& e : fs::directory_iterator(root))
    if (e.path() != cab && e.path() != target) __builtin_trap();
  return 0;
}
