// Extracts one cabinet below the given folder and prints the result and the
// peak memory it took.
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "engine/cabinet/CabinetExtraction.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s CABINET FOLDER\n", argv[0]);
    return 2;
  }
  const int result = ExtractCabinet(argv[1], std::string(argv[2]) + "/");
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("result %d, peak memory %.1f MiB\n", result, double(usage.ru_maxrss) / 1024);
  return result == 0 ? 0 : 1;
}
