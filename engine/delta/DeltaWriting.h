#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "engine/delta/DeltaFormat.h"

// A file of the new release and, when the earlier release has it, the same file there.
struct TDeltaSource {
  std::filesystem::path file, base;  // base empty: the earlier release has no such file
};

struct TWrittenEntry {
  std::string name;
  TDeltaKind kind = TDeltaKind::whole;
  std::string base_sha256;  // hexadecimal, of the base an unchanged or patched file needs
};

struct TDeltaSettings {
  uint32_t segment = uint32_t(4) << 20;
  uint32_t margin = uint32_t(6) << 20;
  int level = 19;
};

// Writes the delta package of `sources` at `delta` (through a temporary name
// beside it): each file unchanged, patched against its base when that is
// smaller than the file compressed alone, or whole. Throws TDeltaError.
std::vector<TWrittenEntry> WriteDeltaPackage(const std::filesystem::path& delta,
                                             const std::vector<TDeltaSource>& sources,
                                             const TDeltaSettings& settings = {});
