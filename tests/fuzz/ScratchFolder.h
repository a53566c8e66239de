#pragma once
// A fresh folder per fuzz input, removed afterwards. libFuzzer may end the
// process without running destructors, so nothing is kept between inputs.
#include <cstdlib>
#include <filesystem>
#include <string>

struct ScratchFolder {
  explicit ScratchFolder(const char* prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::filesystem::path path;
};
