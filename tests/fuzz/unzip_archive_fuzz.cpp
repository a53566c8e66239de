// Package archives from outside: any bytes must end in a count or an
// exception, never a crash, a hang, unbounded memory or a file outside the folders.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

#include "app/PackageInstall.h"
#include "tests/fuzz/ScratchFolder.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScratchFolder scratch("kvfuzz-unzip");
  const fs::path archive = scratch.path / "package.zip", folders = scratch.path / "folders";
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
  fs::create_directories(folders / "app");
  fs::create_directories(folders / "docs");
  // Far below the real limit, so that each input writes little to disk.
  TPackageTargets targets{(folders / "app").string(), (folders / "docs").string(), "Extra.dll",
                          "KVUpdate.exe", uint64_t(64) << 20};
  int pumps = 0;
  try {
    UnzipArchive(archive.string(), targets, [&] { ++pumps; });
  } catch (const std::exception&) {
  }
  // Nothing may land beside the two folders.
  for (auto& e : fs::directory_iterator(folders))
    if (e.path().filename() != "app" && e.path().filename() != "docs") std::abort();
  return 0;
}
