// A package fetched as a delta against the installed files and rebuilt in
// the private temporary folder; on any doubt the package is fetched whole.
#include <filesystem>
#include <map>
#include <system_error>

#include "engine/ReleaseCrypto.h"
#include "engine/UpdateEngine.h"
#include "engine/delta/DeltaRebuild.h"
#include "platform/AsciiText.h"
#include "platform/FileIO.h"
#include "platform/PathRoutines.h"
#include "platform/PathText.h"
#include "platform/PrivateTempFolder.h"

namespace {

void RemoveFolderTree(const std::string& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(PathFromUtf8(folder), ignored);
}

const TDeltaBase* BaseNamed(const TDeltaOffer& offer, const std::string& name) {
  for (const TDeltaBase& base : offer.Bases)
    if (base.name == name) return &base;
  return nullptr;
}

// Every file the rebuild took from the installation must be one the control
// file named with its digest, which was checked before the delta was fetched.
std::string UncheckedBase(const TDeltaOffer& offer, const std::vector<TRebuiltEntry>& entries) {
  for (const TRebuiltEntry& entry : entries) {
    if (entry.kind == TDeltaKind::whole) continue;
    const TDeltaBase* base = BaseNamed(offer, entry.name);
    if (!base || !EqualsIgnoreAsciiCase(base->sha256, entry.base_sha256))
      return entry.name + ": the delta's base is not the one the control file names";
  }
  return {};
}

}  // namespace

bool TUpdateEngine::FetchByDelta(const TFileDescription& item, const std::string& dir,
                                 const std::string& name) {
  if (item.TargetDir.empty() || name.empty()) return false;
  const std::string rebuilt =
      WithTrailingDelimiter(item.TargetDir) + name + std::string(kRebuiltPackageSuffix);
  // One left by an earlier run is never taken for this run's.
  RemoveFolderTree(rebuilt);
  if (!OnDeltaBase || item.Deltas.empty()) return false;
  const TDeltaOffer* offer = MatchingDelta(item, name);
  if (!offer) return false;
  const std::string why = RebuildByDelta(item, *offer, dir, name);
  if (!why.empty()) {
    Report(msgDeltaNotUsed, name + ": " + why);
    return false;
  }
  Report(msgRebuiltFromDelta, name);
  if (OnFileDownloaded) OnFileDownloaded(*this, WithTrailingDelimiter(item.TargetDir) + name);
  return true;
}

// The smallest offer, smaller than the package, whose every base is installed
// with the digest it names.
const TDeltaOffer* TUpdateEngine::MatchingDelta(const TFileDescription& item, const std::string& name) {
  std::map<std::string, std::optional<std::string>> digests;
  std::string differs;
  const TDeltaOffer* best = nullptr;
  for (const TDeltaOffer& offer : item.Deltas) {
    if (best && offer.FileSize >= best->FileSize) continue;
    if (item.FileSize > 0 && offer.FileSize >= item.FileSize) continue;
    // A signed release bounds every download by its size, a delta too.
    if (!ReleasePublicKey.empty() && offer.FileSize <= 0) continue;
    bool all = true;
    for (const TDeltaBase& base : offer.Bases) {
      std::string path;
      OnDeltaBase(*this, base.name, path);
      if (path.empty()) {
        all = false;
        differs = base.name + " is not installed";
        break;
      }
      auto [at, fresh] = digests.try_emplace(path);
      if (fresh) at->second = FileSha256Hex(path);
      if (!at->second || !EqualsIgnoreAsciiCase(*at->second, base.sha256)) {
        all = false;
        differs = "the installed " + base.name + " is not the delta's base";
        break;
      }
    }
    if (all) best = &offer;
  }
  if (!best && !differs.empty()) Report(msgDeltaNotUsed, name + ": " + differs);
  return best;
}

// Empty when the rebuilt package waits beside the place of its archive; else why not.
std::string TUpdateEngine::RebuildByDelta(const TFileDescription& item, const TDeltaOffer& offer,
                                          const std::string& dir, const std::string& name) {
  const TTransferBound bound{offer.FileSize > 0 ? offer.FileSize : 0,
                             "size given by the update control file"};
  if (!FetchAgainstDigest(offer.URL, dir, offer.Sha256, bound))
    return "the delta " + offer.URL + " did not arrive";
  const std::string delta = dir + URLtoFile(offer.URL);
  const std::string building = dir + name + ".rebuilding";
  RemoveFolderTree(building);
  std::string why;
  try {
    if (!ForcePrivateFolders(building)) throw std::system_error(errno, std::generic_category(), building);
    const std::vector<TRebuiltEntry> entries = RebuildDeltaPackage(
        delta,
        [&](const std::string& file) {
          std::string path;
          OnDeltaBase(*this, file, path);
          return path;
        },
        building);
    why = UncheckedBase(offer, entries);
    if (why.empty()) {
      WriteRebuiltIndex(building, entries);
      const std::string rebuilt =
          WithTrailingDelimiter(item.TargetDir) + name + std::string(kRebuiltPackageSuffix);
      std::filesystem::rename(PathFromUtf8(building), PathFromUtf8(rebuilt));
    }
  } catch (const TDeltaError& e) {
    why = e.what();
  } catch (const std::system_error& e) {
    why = e.what();
  }
  RemoveFile(delta);
  if (!why.empty()) RemoveFolderTree(building);
  return why;
}
