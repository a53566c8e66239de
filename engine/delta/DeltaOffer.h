#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/delta/DeltaFormat.h"

// A delta that a control file offers beside a package: where it is, what it
// is, and the installed files (by name and sha256) it is made against.
struct TDeltaBase {
  std::string name, sha256;
};

struct TDeltaOffer {
  std::string URL;
  int64_t FileSize = 0;
  std::string Sha256;
  std::vector<TDeltaBase> Bases;
};

// The name under which a package rebuilt from a delta waits beside the place
// of its archive: a folder of its files and kRebuiltIndexName.
inline constexpr std::string_view kRebuiltPackageSuffix = ".rebuilt";
// In that folder: one line per file of the package in its order, "R name" for
// a file rebuilt into the folder and "U name" for one installed already.
inline constexpr std::string_view kRebuiltIndexName = "index";
