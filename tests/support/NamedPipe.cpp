/*
 * Makes a FIFO for its owner only; a failure, such as an existing path, throws.
 */
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "tests/support/TempDir.h"

bool MakeNamedPipe(const std::filesystem::path& path) {
  if (mkfifo(path.c_str(), 0600) != 0)
    throw std::system_error(errno, std::generic_category(), "mkfifo " + path.string());
  return true;
}
