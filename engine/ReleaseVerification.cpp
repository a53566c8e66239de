// Signed releases: the detached signature of the control file, the release a
// check found newer, and the digest that each file, text and page is checked
// against before it is placed or shown.
#include <algorithm>
#include <utility>

#include "engine/ControlFileIni.h"
#include "engine/FreshFolder.h"
#include "engine/ReleaseCrypto.h"
#include "engine/ReleaseMetadata.h"
#include "engine/UpdateEngine.h"
#include "platform/AsciiText.h"
#include "platform/FileBytes.h"
#include "platform/PathRoutines.h"
#include "platform/PathText.h"

namespace {

// One line of 88 characters is all a signature file holds; this leaves room
// for a line break of any kind and still reads no more than a bound.
constexpr uintmax_t kMaxSignatureFileBytes = 1024;

// The signature of a one-line file: its line break is not part of the text.
std::optional<std::string> SignatureFromLine(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.ends_with('\r')) text.remove_suffix(1);
  std::optional<std::string> signature = DecodeBase64(text);
  if (!signature || signature->size() != kEd25519SignatureBytes) return std::nullopt;
  return signature;
}

}  // namespace

bool TUpdateEngine::ControlFileSignatureHolds(const std::string& address) {
  std::vector<std::string> keys;
  if (!RootKeys.empty()) {
    std::optional<std::vector<std::string>> listed = ReleaseKeysOfKeysFile(address);
    if (!listed) return false;
    keys = std::move(*listed);
  } else {
    // A key that cannot be read refuses every release: it must never mean "no key".
    const std::optional<std::string> key = DecodeBase64(ReleasePublicKey);
    if (!key || key->size() != kEd25519KeyBytes) {
      Report(msgReleaseKeyInvalid);
      return false;
    }
    keys.push_back(*key);
  }
  const std::string sig_address = SignatureAddress(address);
  const TFreshFolder folder("sig");
  if (!URLGetFile(FHintConnect, sig_address, WithTrailingDelimiter(folder.Path()), false,
                  {kMaxSignatureFileBytes, "signature"})) {
    Report(msgSignatureNotFetched, sig_address);
    return false;
  }
  const std::optional<std::string> line = ReadFileBounded(
      PathFromUtf8(WithTrailingDelimiter(folder.Path()) + URLtoFile(sig_address)), kMaxSignatureFileBytes);
  const std::optional<std::string> signature = line ? SignatureFromLine(*line) : std::nullopt;
  if (!signature) {
    Report(msgSignatureMalformed, sig_address);
    return false;
  }
  const std::optional<std::string> signed_bytes =
      ReadFileBounded(PathFromUtf8(FControlFileName), TControlFileIni::kMaxControlFileBytes);
  if (!signed_bytes || std::none_of(keys.begin(), keys.end(), [&](const std::string& key) {
        return VerifyEd25519(key, *signed_bytes, *signature);
      })) {
    Report(msgSignatureMismatch, sig_address);
    return false;
  }
  FSignedControlFileSha256 = Sha256Hex(*signed_bytes);
  return true;
}

bool TUpdateEngine::ReleaseIsTheChecked() {
  const std::string checked = std::exchange(FCheckedReleaseSha256, {});
  if (!SignedReleases() || !ForceUpdate || checked.empty() || checked == FSignedControlFileSha256)
    return true;
  Report(msgReleaseNotTheChecked, GetControlFileURL());
  return false;
}

// A file with a digest is fetched against it, and with a release key every
// file needs one: the transfer checks it before the file reaches any folder,
// so what fails the check is never moved, unpacked, patched, shown or handed on.
bool TUpdateEngine::FetchAgainstDigest(const std::string& url, const std::string& dir,
                                       const std::string& sha256, const TTransferBound& bound) {
  if ((SignedReleases() || !sha256.empty()) && !IsSha256Hex(sha256)) {
    Report(msgFileDigestMissing, url);
    return false;
  }
  struct ExpectedDigest {
    ExpectedDigest(std::string& field, const std::string& digest) : field_(field) {
      field_ = ToLowerAscii(digest);
    }
    ~ExpectedDigest() { field_.clear(); }
    std::string& field_;
  } expected(FExpectedSha256, sha256);
  return URLGetFile(FHintConnect, url, dir, false, bound);
}

// A signed release bounds each download by its size as well: without one, a
// server could send a file that never ends and fill the disk before any digest
// is checked.
bool TUpdateEngine::SignedSizeGiven(const TFileDescription& item, const std::string& url) {
  if (!SignedReleases() || item.FileSize > 0) return true;
  Report(msgFileSizeMissing, url);
  return false;
}

void TUpdateEngine::ShowReleasePage(const std::string& page, const std::string& sha256) {
  if (!SignedReleases() && sha256.empty()) return ShowHTMLPage(page);
  const TFreshFolder folder("page");
  const std::string dir = WithTrailingDelimiter(folder.Path());
  if (FetchAgainstDigest(page, dir, sha256)) ShowHTMLPage(dir + URLtoFile(page));
}

bool TUpdateEngine::DownloadPassesCheck(const std::string& path, const std::string& url) {
  if (FExpectedSha256.empty()) return true;
  const std::optional<std::string> actual = FileSha256Hex(path);
  if (actual == FExpectedSha256) return true;
  Report(msgFileDigestMismatch,
         url + " (expected " + FExpectedSha256 + ", actual " + actual.value_or("unreadable") + ")");
  return false;
}
