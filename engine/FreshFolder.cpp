/*
 * Makes a uniquely named folder on construction and deletes it with its contents on destruction.
 */
#include "engine/FreshFolder.h"

#include <filesystem>
#include <system_error>

#include "platform/PathRoutines.h"
#include "platform/PathText.h"
#include "platform/PrivateTempFolder.h"

TFreshFolder::TFreshFolder(std::string_view prefix)
    : path_(CreateFreshFolder(WithTrailingDelimiter(PrivateTempFolder()) + std::string(prefix) + "-")) {}

TFreshFolder::~TFreshFolder() {
  std::error_code ignored;
  // With the error code overload, a failed removal cannot throw out of the destructor.
  std::filesystem::remove_all(PathFromUtf8(path_), ignored);
}
