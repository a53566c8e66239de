#include "engine/FreshFolder.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/PrivateTempFolder.h"

TFreshFolder::TFreshFolder(std::string_view prefix)
    : path_(PrivateTempFolder() + "/" + std::string(prefix) + "-XXXXXX") {
  if (!mkdtemp(path_.data()))
    throw std::system_error(errno, std::generic_category(), "cannot create " + path_);
}

TFreshFolder::~TFreshFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}
