#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/delta/DeltaWriting.h"

struct TMadeDelta {
  std::string package;  // the full package's file name
  std::string file;     // the delta's file name, beside the package
  std::filesystem::path from;
  uintmax_t size = 0;
  std::string sha256;
  std::vector<TWrittenEntry> entries;
};

// Writes into `release_folder` one delta of the package `package` (holding
// `files`) against each earlier release folder, whose files/ folder holds that
// release's files as installed. Each delta's name tells the earlier release
// by its control file's digest, so deltas against several releases never meet.
// Failures throw TReleaseError.
std::vector<TMadeDelta> MakePackageDeltas(const std::filesystem::path& release_folder,
                                          const std::string& package,
                                          const std::vector<std::filesystem::path>& files,
                                          const std::vector<std::filesystem::path>& earlier);

// The keys of the package's file section that offer its deltas at `base_url`.
std::string DeltaKeys(const std::vector<TMadeDelta>& deltas, const std::string& package,
                      const std::string& base_url);
