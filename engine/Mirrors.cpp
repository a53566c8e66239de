// A signed release's mirrors: other hosts of the same files, tried in order
// when the first does not answer; whatever host serves a file, it is checked
// against the same signed digest.
#include <algorithm>

#include "engine/ControlFileIni.h"
#include "engine/UpdateEngine.h"
#include "platform/PathText.h"

namespace {

// A list beyond this is no real set of mirrors.
constexpr int32_t kMaxMirrors = 16;

std::string FolderOf(const std::string& address) {
  const std::string path = address.substr(0, address.find_first_of("?#"));
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

// Only a signed list counts: an unsigned one would let anyone send the files' requests, and the
// account they carry, wherever they like.
void TUpdateEngine::ReadMirrors(const std::string& address) {
  FMirrors.clear();
  FReleaseFolderAddress = FolderOf(address);
  if (!SignedReleases() || FReleaseFolderAddress.empty()) return;
  const TControlFileIni ini = TControlFileIni::Open(PathFromUtf8(FControlFileName));
  const TControlSection mirrors = ini.Section("mirrors");
  const int32_t count = std::min(mirrors.ReadInteger("count", 0), kMaxMirrors);
  for (int32_t n = 1; n <= count; ++n) {
    std::string base = mirrors.ReadText("url" + std::to_string(n));
    if (base.find("://") == std::string::npos) continue;
    if (!base.ends_with('/')) base += '/';
    FMirrors.push_back(std::move(base));
  }
}

bool TUpdateEngine::FetchFromMirrors(const std::string& url, const std::string& dir,
                                     const std::string& sha256, const TTransferBound& bound) {
  if (FetchAgainstDigest(url, dir, sha256, bound)) return true;
  // A file outside the control file's folder has no place on a mirror.
  if (FReleaseFolderAddress.empty() || !url.starts_with(FReleaseFolderAddress)) return false;
  const std::string rest = url.substr(FReleaseFolderAddress.size());
  for (const std::string& mirror : FMirrors) {
    if (!FLastTransferUnreachable || FCancelled) return false;
    Report(msgTryingMirror, mirror + rest);
    if (FetchAgainstDigest(mirror + rest, dir, sha256, bound)) return true;
  }
  return false;
}
