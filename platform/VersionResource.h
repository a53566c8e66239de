#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/PlatformTypes.h"

// The file version of a PE file's fixed version information
// (VS_FIXEDFILEINFO dwFileVersionMS and dwFileVersionLS).
struct PeFixedFileVersion {
  uint32_t file_version_ms = 0;
  uint32_t file_version_ls = 0;
};

// Walks DOS header, PE header, resource directory (RT_VERSION, its first name,
// its first language) down to the fixed information with its 0xFEEF04BD
// signature. Every offset and size is checked against the file, and only the
// few ranges the walk needs are read, so any file can be given: one that is not
// a well-formed PE file with that resource, or cannot be read, gives nullopt.
std::optional<PeFixedFileVersion> ReadPeFileVersion(const std::filesystem::path& file);
// The same for a regular file already open for reading, of `size` bytes.
std::optional<PeFixedFileVersion> ReadPeFileVersion(TFileDescriptor fd, uint64_t size);
std::optional<PeFixedFileVersion> ReadPeFileVersionFromBytes(std::string_view bytes);

// The file version as the system reads it: on Windows through its
// version-information calls (GetFileVersionInfoW), elsewhere by the walk above.
// Only a regular file is asked about, so a pipe or a device never stalls it.
std::optional<PeFixedFileVersion> SystemFileVersion(const std::filesystem::path& file);
// The same for a regular file already open for reading, of `size` bytes.
std::optional<PeFixedFileVersion> SystemFileVersion(TFileDescriptor fd, uint64_t size);
