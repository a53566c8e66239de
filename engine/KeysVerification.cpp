// The release keys of a keys file: fetched beside the control file, signed by
// a threshold of the root keys this installation trusts, never of a version
// below the newest it took, and not expired.
#include "engine/FreshFolder.h"
#include "engine/ReleaseKeys.h"
#include "engine/ReleaseMetadata.h"
#include "engine/ReleaseState.h"
#include "engine/UpdateEngine.h"
#include "platform/FileBytes.h"
#include "platform/PathRoutines.h"
#include "platform/PathText.h"

namespace {

// A publisher rotates its keys now and then: this many versions missed is no real history.
constexpr int64_t kMaxVersionsWalked = 1000;

struct TFetchedKeys {
  std::string bytes, signatures;
  std::optional<TKeysFile> file;  // none: malformed
};

// The next keys file is taken only when the roots trusted now signed it, and,
// when it names other roots, those roots signed it as well.
bool Advance(TTrustedRoots& trusted, const TFetchedKeys& next) {
  if (!next.file || next.file->version < trusted.version) return false;
  if (!SignedByRoots(next.bytes, next.signatures, trusted.roots)) return false;
  if (next.file->roots != trusted.roots && !SignedByRoots(next.bytes, next.signatures, next.file->roots))
    return false;
  trusted = {next.file->version, next.file->roots};
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> TUpdateEngine::ReleaseKeysOfKeysFile(const std::string& address) {
  const std::optional<TRootSet> configured = ParseRootSet(RootKeys, RootThreshold);
  if (!configured) {
    Report(msgRootKeysInvalid);
    return std::nullopt;
  }
  TTrustedRoots trusted = ReadTrustedRoots(ReleaseStatePlace).value_or(TTrustedRoots{0, *configured});
  const TFreshFolder folder("keys");
  const auto fetch = [&](const std::string& url) -> std::optional<TFetchedKeys> {
    const std::string dir = WithTrailingDelimiter(folder.Path());
    const std::string sig_url = SignatureAddress(url);
    if (!URLGetFile(FHintConnect, url, dir, false, {int64_t(kMaxKeysFileBytes), "keys file"}) ||
        !URLGetFile(FHintConnect, sig_url, dir, false, {int64_t(kMaxKeysSignatureBytes), "keys signatures"}))
      return std::nullopt;
    TFetchedKeys fetched;
    fetched.bytes = ReadFileBounded(PathFromUtf8(dir + URLtoFile(url)), kMaxKeysFileBytes).value_or("");
    fetched.signatures =
        ReadFileBounded(PathFromUtf8(dir + URLtoFile(sig_url)), kMaxKeysSignatureBytes).value_or("");
    fetched.file = ParseKeysFile(fetched.bytes);
    return fetched;
  };

  const std::string current_url = KeysFileAddress(address);
  const std::optional<TFetchedKeys> current = fetch(current_url);
  if (!current) {
    Report(msgKeysFileNotFetched, current_url);
    return std::nullopt;
  }
  if (current->file && current->file->version < trusted.version) {
    Report(msgKeysFileRolledBack, current_url + " (version " + std::to_string(current->file->version) +
                                      ", this installation took version " + std::to_string(trusted.version) +
                                      ")");
    return std::nullopt;
  }
  if (!Advance(trusted, *current)) {
    // Roots may have changed in a version this installation never saw: each one
    // in turn must be vouched for by the roots before it.
    for (int64_t n = trusted.version + 1; current->file && n < current->file->version; ++n) {
      const std::string url = KeysFileAddress(address, n);
      const std::optional<TFetchedKeys> step =
          n - trusted.version <= kMaxVersionsWalked ? fetch(url) : std::nullopt;
      if (!step || !step->file || step->file->version != n || !Advance(trusted, *step)) {
        Report(msgKeysFileRefused, step ? url : current_url);
        return std::nullopt;
      }
    }
    if (!Advance(trusted, *current)) {
      Report(msgKeysFileRefused, current_url);
      return std::nullopt;
    }
  }
  const std::optional<TUtcSeconds> expires = current->file->expires;
  if (!expires || UtcNow() > *expires + ClockSkewSeconds) {
    Report(msgKeysFileExpired,
           current_url + " (expires " + (expires ? FormatUtcStamp(*expires) : "none") + ")");
    return std::nullopt;
  }
  WriteTrustedRoots(ReleaseStatePlace, trusted);
  return current->file->release_keys;
}
