#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/PathText.h"

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // `name` is UTF-8, as every path inside the program.
  std::filesystem::path operator/(std::string_view name) const { return path_ / PathFromUtf8(name); }
  // Writes a file (creating its folders) and returns its path.
  std::filesystem::path Write(std::string_view relative, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

// A new, empty folder under the system's temporary folder (one per system).
std::filesystem::path CreateFreshTempFolder();

// Makes a named pipe at `path` (throws when it cannot); false where files
// cannot be pipes (Windows).
bool MakeNamedPipe(const std::filesystem::path& path);

std::string ReadFileBytes(const std::filesystem::path& file);
// Folder of the project's sources, from KV_SOURCE_DIR (set by CTest).
std::filesystem::path SourceDir();
