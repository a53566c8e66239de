/*
 * Wraps std::filesystem's current_path for UTF-8 strings, with its failures turned into "." or
 * errno rather than an exception.
 */
#include "platform/CurrentFolder.h"

#include <cerrno>
#include <filesystem>

#include "platform/PathText.h"

std::string CurrentFolder() {
  std::error_code ec;
  std::string folder = Utf8Path(std::filesystem::current_path(ec));
  return ec ? std::string(".") : folder;
}

bool MakeCurrentFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::current_path(PathFromUtf8(folder), ec);
  if (ec) errno = ec.value();
  return !ec;
}
