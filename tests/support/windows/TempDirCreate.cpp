/*
 * Tries up to 100 names made of the process id and a random number. Only a name already taken
 * leads to another try; other errors throw at once.
 */
#include <windows.h>

#include <random>
#include <stdexcept>
#include <string>

#include "tests/support/TempDir.h"

std::filesystem::path CreateFreshTempFolder() {
  const auto base = std::filesystem::temp_directory_path();
  std::random_device seed;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate =
        base / ("kvtest-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(seed()));
    if (CreateDirectoryW(candidate.c_str(), nullptr)) return candidate;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot create a temporary folder");
}
