#pragma once
#include <string>
#include <system_error>

// Expansion of MS-compress (SZDD) files under the name stored in their header,
// shared by the engine and the restart helper.
//
// The engine's ExpandCompressedFile(path) is
//     return ExpandSzddFile(path).path;
// A caller that deletes the compressed name afterwards must not do so when
// r.path is the given path (kExpandedInPlace), or it deletes the expanded data.
// Writing out the embedded restart helper must fail loudly instead:
//     auto r = ExpandSzddFile(path);
//     if (r.outcome == SzddOutcome::kFailed) throw std::system_error(r.error, path);
// and then give r.path its execute bit (a new copy gets the usual file mode).
// The restart helper, which keeps its compressed components, passes
// SzddSource::kKeep and logs r.path as the destination when r.outcome is kExpanded.

enum class SzddOutcome {
  kExpanded,          // written beside the file under its stored name, which differs from its own
  kExpandedInPlace,   // the stored name is the file's own: the file now holds the expanded data
  kKeptUnderOwnName,  // as kExpandedInPlace, but with SzddSource::kKeep: nothing was written
  kNotCompressed,     // no SZDD header: nothing was written
  kFailed,            // unreadable, damaged, or the copy could not be written: nothing was written
};

struct SzddExpansion {
  std::string path;  // the expanded file for kExpanded; otherwise the given path
  SzddOutcome outcome = SzddOutcome::kFailed;
  std::error_code error;  // why, for kFailed
};

enum class SzddSource {
  kDeleteWhenRenamed,  // the engine: a copy under another name replaces the compressed file
  kKeep,               // the restart helper: the compressed file is never changed or removed
};

// The expanded copy replaces an existing file of its name in one step, and is
// written only when it has exactly the size the header announces. The given
// file is never lost: it is removed only after a copy under another name is in
// place, and changed only by the in-place expansion.
SzddExpansion ExpandSzddFile(const std::string& path, SzddSource source = SzddSource::kDeleteWhenRenamed);

// The name the system's LZ expansion gives the copy of `path`: when the file
// name has an extension ending in '_', that '_' becomes `missing_char` (in the
// letter case of the name's last letter) or is dropped when it is 0; a name
// ending in its only '.' loses it; any other name stays as it is.
std::string SzddExpandedName(const std::string& path, char missing_char);
