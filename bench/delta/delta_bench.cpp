// Installs a release into program and data folders either from its full
// packages or from its deltas against what is installed, as the updater does
// (the deltas after the sha256 of every installed file, as the engine checks
// the bases), and prints how many files were written and the peak memory.
//   delta_bench full PROGRAM_FOLDER DATA_FOLDER PACKAGE...
//   delta_bench delta PROGRAM_FOLDER DATA_FOLDER WORK_FOLDER DELTA...
#include <sys/resource.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "app/PackageInstall.h"
#include "engine/ReleaseCrypto.h"
#include "engine/delta/DeltaRebuild.h"

namespace fs = std::filesystem;

namespace {

int InstallDelta(const std::string& delta, const TPackageTargets& targets, const fs::path& work) {
  const fs::path folder = work / (fs::path(delta).filename().string() + ".rebuilt");
  fs::create_directories(folder);
  const auto entries = RebuildDeltaPackage(
      delta, [&](const std::string& name) { return InstalledPackageFile(name, targets); }, folder.string());
  WriteRebuiltIndex(folder.string(), entries);
  return InstallRebuiltPackage(folder.string(), targets, [] {});
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (argc < 5 || (mode != "full" && mode != "delta") || (mode == "delta" && argc < 6)) {
    std::fprintf(stderr, "usage: %s full PROGRAM DATA PACKAGE... | delta PROGRAM DATA WORK DELTA...\n",
                 argv[0]);
    return 2;
  }
  const TPackageTargets targets{argv[2], argv[3], "Occasional.dll", "KVUpdate.exe"};
  int count = 0;
  try {
    if (mode == "full")
      for (int i = 4; i < argc; ++i) count += UnzipArchive(argv[i], targets, [] {});
    else {
      for (const char* folder : {argv[2], argv[3]})
        for (const auto& file : fs::directory_iterator(folder))
          if (file.is_regular_file() && !FileSha256Hex(file.path().string())) return 1;
      for (int i = 5; i < argc; ++i) count += InstallDelta(argv[i], targets, argv[4]);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%d files, peak memory %.1f MiB\n", count, double(usage.ru_maxrss) / 1024);
  return 0;
}
