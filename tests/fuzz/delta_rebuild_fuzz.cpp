// Delta packages from outside: any bytes must end in rebuilt files or a
// refusal, never a crash, a hang, unbounded memory or a file outside the folder.
#include <stdlib.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>

#include "engine/delta/DeltaRebuild.h"
#include "tests/fuzz/ScratchFolder.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScratchFolder scratch("kvfuzz-delta");
  const fs::path delta = scratch.path / "package.kvdelta", base = scratch.path / "base",
                 out = scratch.path / "out";
  std::ofstream(delta, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
  std::ofstream(base, std::ios::binary) << std::string(100000, 'b');
  fs::create_directories(out);
  try {
    // Far below the real limit, so that each input writes little to disk.
    RebuildDeltaPackage(
        delta.string(), [&](const std::string&) { return base.string(); }, out.string(), uint64_t(16) << 20);
  } catch (const TDeltaError&) {
  }
  for (auto& e : fs::directory_iterator(scratch.path))
    if (e.path() != delta && e.path() != base && e.path() != out) std::abort();
  for (auto& e : fs::recursive_directory_iterator(out))
    if (!e.is_regular_file() || e.path().parent_path() != out) std::abort();
  return 0;
}
