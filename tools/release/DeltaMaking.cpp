/*
 * Makes the deltas that lead from earlier releases to a package of the new one, and the control
 * file lines that offer them. MakePackageDeltas writes one delta file for each earlier folder and
 * records its size, digest and entries; DeltaKeys later turns those records into text without
 * touching the disk. The records may cover several packages, as DeltaKeys picks out those of the
 * package asked for.
 */
#include "tools/release/DeltaMaking.h"

#include <system_error>

#include "engine/ReleaseCrypto.h"
#include "platform/PathText.h"
#include "tools/release/ReleaseLayout.h"

namespace fs = std::filesystem;

namespace {

// The first 12 hex digits of the control file's sha256, so editing that file later changes the
// names of deltas made against it.
std::string EarlierReleaseId(const fs::path& earlier) {
  const fs::path control = earlier / ControlFileName();
  const std::optional<std::string> digest = FileSha256Hex(Utf8Path(control));
  if (!digest)
    throw TReleaseError(Utf8Path(earlier) + " is no release folder: it has no readable " + ControlFileName());
  return digest->substr(0, 12);
}

std::vector<TDeltaSource> Sources(const std::vector<fs::path>& files, const fs::path& earlier_files) {
  std::vector<TDeltaSource> sources;
  for (const fs::path& file : files) {
    const fs::path base = earlier_files / file.filename();
    std::error_code failed;
    // A missing file is reported through `failed` instead of thrown, and a symbolic link is not
    // followed and so counts as missing. The empty path tells that there is no earlier file.
    const bool there = fs::is_regular_file(fs::symlink_status(base, failed));
    sources.push_back({file, there ? base : fs::path()});
  }
  return sources;
}

}  // namespace

std::vector<TMadeDelta> MakePackageDeltas(const fs::path& release_folder, const std::string& package,
                                          const std::vector<fs::path>& files,
                                          const std::vector<fs::path>& earlier) {
  std::vector<TMadeDelta> made;
  for (const fs::path& from : earlier) {
    TMadeDelta delta;
    delta.package = package;
    delta.from = from;
    // For "p-1.zip" this gives "p-1.from-<id>.kvdelta".
    delta.file = Utf8Path(PathFromUtf8(package).stem()) + ".from-" + EarlierReleaseId(from) + ".kvdelta";
    const fs::path path = release_folder / PathFromUtf8(delta.file);
    try {
      delta.entries = WriteDeltaPackage(path, Sources(files, from / kReleaseFilesFolder));
    } catch (const TDeltaError& e) {
      throw TReleaseError(e.what());
    }
    // Size and digest are read back from the finished file, so they must come after the writing.
    delta.size = fs::file_size(path);
    delta.sha256 = FileSha256Hex(Utf8Path(path)).value_or("");
    made.push_back(std::move(delta));
  }
  return made;
}

std::string DeltaKeys(const std::vector<TMadeDelta>& deltas, const std::string& package,
                      const std::string& base_url) {
  std::string text;
  int n = 0;
  for (const TMadeDelta& delta : deltas) {
    if (delta.package != package) continue;
    // Counts only this package's deltas, so the numbers run from 1 without gaps.
    const std::string key = "delta" + std::to_string(++n);
    int unchanged = 0, patched = 0, whole = 0;
    for (const TWrittenEntry& e : delta.entries)
      ++(e.kind == TDeltaKind::unchanged ? unchanged : e.kind == TDeltaKind::patch ? patched : whole);
    text += "; " + key + " from " + Utf8Path(delta.from.filename()) + ": " + std::to_string(unchanged) +
            " unchanged, " + std::to_string(patched) + " patched, " + std::to_string(whole) + " whole\n";
    text += key + "url=" + base_url + delta.file + "\n";
    text += key + "filesize=" + std::to_string(delta.size) + "\n";
    text += key + "sha256=" + delta.sha256 + "\n";
    // Entries without an earlier file are skipped without using up a number.
    int m = 0;
    for (const TWrittenEntry& e : delta.entries)
      if (!e.base_sha256.empty())
        text += key + "base" + std::to_string(++m) + "=" + e.base_sha256 + " " + e.name + "\n";
  }
  return text;
}
