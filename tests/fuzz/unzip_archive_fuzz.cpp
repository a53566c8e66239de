// Package archives from outside: any bytes must end in a count or an
// exception, never a crash, a hang, unbounded memory or a file outside the folders.
#include <stdlib.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

#include "app/PackageInstall.h"
#include "tests/fuzz/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// Entries may legitimately declare up to 4 GiB; unpacking that much would only
// run into the fuzzer's own memory limit, so such inputs are left out here
// (the size bound itself is tested with real archives).
bool DeclaresLittle(const uint8_t* data, size_t size) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
  zip_error_fini(&error);
  if (!source) return true;
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, nullptr);
  if (!archive) {
    zip_source_free(source);
    return true;
  }
  uint64_t total = 0;
  for (zip_int64_t i = 0, n = zip_get_num_entries(archive, 0); i < n; ++i) {
    zip_stat_t stat;
    if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
      total += std::min<uint64_t>(stat.size, uint64_t(1) << 40);
  }
  zip_discard(archive);
  return total <= (uint64_t(64) << 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!DeclaresLittle(data, size)) return 0;
  ScratchFolder scratch("kvfuzz-unzip");
  const fs::path archive = scratch.path / "package.zip", folders = scratch.path / "folders";
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
  fs::create_directories(folders / "app");
  fs::create_directories(folders / "docs");
  TPackageTargets targets{(folders / "app").string(), (folders / "docs").string(), "Extra.dll",
                          "KVUpdate.exe"};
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
