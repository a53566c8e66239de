/*
 * Reads a file's version from its PE data, by path or open descriptor.
 */
#include "platform/VersionResource.h"

std::optional<PeFixedFileVersion> SystemFileVersion(const std::filesystem::path& file) {
  return ReadPeFileVersion(file);
}

std::optional<PeFixedFileVersion> SystemFileVersion(int fd, uint64_t size) {
  return ReadPeFileVersion(fd, size);
}
