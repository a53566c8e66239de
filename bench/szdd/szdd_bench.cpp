// Expands one SZDD file beside itself under its stored name, keeping the
// compressed file, and prints where the copy went and the largest memory the
// process held.
#include <sys/resource.h>

#include <cstdio>

#include "engine/cabinet/SzddExpand.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s COMPRESSED_FILE\n", argv[0]);
    return 2;
  }
  SzddExpansion r = ExpandSzddFile(argv[1], SzddSource::kKeep);
  if (r.outcome != SzddOutcome::kExpanded) {
    std::fprintf(stderr, "not expanded: %s\n", r.error.message().c_str());
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%s, max RSS %ld KiB\n", r.path.c_str(), usage.ru_maxrss);
  return 0;
}
