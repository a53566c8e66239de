// Unpacks one package archive into the given program and data folders and
// prints how many files were written and the peak memory it took.
#include <sys/resource.h>

#include <cstdio>
#include <exception>

#include "app/PackageInstall.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s ARCHIVE PROGRAM_FOLDER DATA_FOLDER\n", argv[0]);
    return 2;
  }
  try {
    int count = UnzipArchive(argv[1], {argv[2], argv[3], "Occasional.dll", "KVUpdate.exe"}, [] {});
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%d files, peak memory %.1f MiB\n", count, double(usage.ru_maxrss) / 1024);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
