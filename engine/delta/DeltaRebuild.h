#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/delta/DeltaFormat.h"

struct TRebuiltEntry {
  std::string name;
  TDeltaKind kind = TDeltaKind::unchanged;
  std::string sha256, base_sha256;  // hexadecimal; base_sha256 empty for a whole file
};

// The installed file that the entry `name` was patched against; empty when
// there is none.
using TDeltaBaseLookup = std::function<std::string(const std::string& name)>;

// Rebuilds the files of the delta package at `delta_path` into `folder` (an
// existing, empty, private folder), each under its own name: a patch applied
// to the file `base_of` names, a whole file as it is; an unchanged file is
// only listed. Every file written has the size and sha256 the delta gives it.
// Memory stays bounded by the delta's segment and margin, whatever the files'
// sizes. The first doubt (a base missing or of another size, a frame that does
// not decode to its segment, a digest that differs, a delta cut short or
// malformed) throws TDeltaError naming the file; what was written stays for
// the caller to remove.
// At most `byte_limit` bytes are written, far above any release, so that a
// crafted delta cannot fill the disk.
std::vector<TRebuiltEntry> RebuildDeltaPackage(const std::string& delta_path, const TDeltaBaseLookup& base_of,
                                               const std::string& folder,
                                               uint64_t byte_limit = uint64_t(8) << 30);

// Writes the index of a rebuilt package (kRebuiltIndexName in `folder`) that
// the caller's installation reads: every entry in order, rebuilt or unchanged.
void WriteRebuiltIndex(const std::string& folder, const std::vector<TRebuiltEntry>& entries);
