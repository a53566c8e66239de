#include "platform/FileBytes.h"

#include "platform/FileIO.h"
#include "platform/PathText.h"

std::optional<std::string> ReadFileBounded(const std::filesystem::path& path, uintmax_t limit) {
  TFileInfo info;
  TFileHandle in = OpenRegularFileForReading(Utf8Path(path), &info);
  if (!in || info.size > limit) return std::nullopt;
  std::string bytes;
  bytes.reserve(size_t(info.size));
  char block[65536];
  // The file may grow while it is read: the limit holds for what is read.
  for (;;) {
    const TByteCount got = ReadFully(in.Get(), block, sizeof block);
    if (got < 0 || bytes.size() + size_t(got) > limit) return std::nullopt;
    bytes.append(block, size_t(got));
    if (got < TByteCount(sizeof block)) return bytes;
  }
}
