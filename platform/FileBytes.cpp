#include "platform/FileBytes.h"

#include <sys/stat.h>

#include "platform/FileIO.h"
#include "platform/PathText.h"

std::optional<std::string> ReadFileBounded(const std::filesystem::path& path, uintmax_t limit) {
  struct stat st {};
  TFileHandle in = OpenRegularFileForReading(Utf8Path(path), &st);
  if (!in || uintmax_t(st.st_size) > limit) return std::nullopt;
  std::string bytes;
  bytes.reserve(size_t(st.st_size));
  char block[65536];
  // The file may grow while it is read: the limit holds for what is read.
  for (;;) {
    const ssize_t got = ReadFully(in.Get(), block, sizeof block);
    if (got < 0 || bytes.size() + size_t(got) > limit) return std::nullopt;
    bytes.append(block, size_t(got));
    if (got < ssize_t(sizeof block)) return bytes;
  }
}
