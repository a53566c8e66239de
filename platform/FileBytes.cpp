#include "platform/FileBytes.h"

#include <fstream>
#include <system_error>

std::optional<std::string> ReadFileBounded(const std::filesystem::path& path, uintmax_t limit) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size > limit) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  bytes.reserve(size_t(size));
  char block[65536];
  // The file may grow while it is read: the limit holds for what is read.
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    if (bytes.size() + size_t(in.gcount()) > limit) return std::nullopt;
    bytes.append(block, size_t(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
  return bytes;
}
