#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The record of the release an installation holds, kept in its settings and
// data folder: what the release is and every file it installed, so that an
// installation can be checked against it and an update known to be complete.
// Its extension is of no kind a package installs, so no package replaces it.
inline constexpr const char* kInstalledManifestName = "KVUpdate.installed";

struct TManifestFile {
  std::string path;
  uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
};

struct TInstalledManifest {
  std::string run;  // the update that wrote it
  std::string date, description;
  std::vector<TManifestFile> files;
};

std::string FormatManifest(const TInstalledManifest& manifest);
// nullopt for a text that is no manifest; a line cut short is none.
std::optional<TInstalledManifest> ParseManifest(std::string_view text);
std::optional<TInstalledManifest> ReadManifest(const std::string& path);
// `files` replace those of the same path in `earlier`, the others stay.
void MergeFiles(std::vector<TManifestFile>& earlier, const std::vector<TManifestFile>& files);
