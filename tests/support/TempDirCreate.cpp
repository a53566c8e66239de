/*
 * Creates the folder with mkdtemp, which writes the chosen name into pattern in place.
 */
#include <cstdlib>
#include <stdexcept>

#include "tests/support/TempDir.h"

std::filesystem::path CreateFreshTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kvtest-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}
