/*
 * Compares the files on disk with the manifest's record and returns a finding for each one that
 * differs. The checks run on shared workers, each result going into the slot of its file's index.
 * The findings are gathered from those slots afterwards, so they follow the manifest's order
 * whichever check ends first.
 */
#include "engine/InstallationCheck.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "engine/ReleaseCrypto.h"
#include "platform/FileIO.h"
#include "platform/WorkShare.h"

namespace {

// Why the file is not the one recorded; none when it is.
std::optional<std::string> Problem(const TManifestFile& file) {
  const std::optional<TFileInfo> info = PathInfo(file.path);
  if (!info)
    return errno == ENOENT ? std::string("missing") : std::string("cannot be read: ") + std::strerror(errno);
  if (info->kind != TFileKind::Regular) return std::string("not a regular file");
  // The size costs nothing to look at and settles most damage.
  if (info->size != file.size) return std::to_string(info->size) + " bytes, not " + std::to_string(file.size);
  const std::optional<std::string> sha = FileSha256Hex(file.path);
  if (!sha) return std::string("cannot be read: ") + std::strerror(errno);
  if (*sha != file.sha256) return std::string("damaged: its sha256 is not the one installed");
  return std::nullopt;
}

}  // namespace

std::vector<TFileFinding> CheckInstalledFiles(const TInstalledManifest& manifest) {
  // Sized before the work starts: each check writes only its own element, so the workers need no
  // lock, and the vector must not grow meanwhile.
  std::vector<std::optional<std::string>> problems(manifest.files.size());
  ShareWork(manifest.files.size(), WorkersFor(manifest.files.size(), 16),
            [&](size_t i, const std::atomic<bool>&) { problems[i] = Problem(manifest.files[i]); });
  std::vector<TFileFinding> findings;
  for (size_t i = 0; i < problems.size(); ++i)
    if (problems[i]) findings.push_back({manifest.files[i].path, *problems[i]});
  return findings;
}
