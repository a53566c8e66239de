/*
 * Gives a test a scratch folder that lives as long as its TempDir object, with helpers to write
 * and read files byte for byte and to find the source folder.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/PrivateTempFolder.h"

std::filesystem::path CreateFreshTempFolder() {
  return PathFromUtf8(CreateFreshFolder(Utf8Path(std::filesystem::temp_directory_path() / "kvtest-")));
}

TempDir::TempDir() : path_(CreateFreshTempFolder()) {}

TempDir::~TempDir() {
  std::error_code ec;
  // Gives the owner back the rights a test may have taken from the folder, which would block the
  // removal. Errors go to ec, since a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ec);
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::Write(std::string_view relative, std::string_view bytes) const {
  auto file = path_ / PathFromUtf8(relative);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::filesystem::path SourceDir() {
  const char* dir = std::getenv("KV_SOURCE_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}
