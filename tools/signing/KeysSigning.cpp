/*
 * Writes the keys file that tells installations which release and root keys to accept, and
 * collects root signatures for it. WriteKeysFile comes first and leaves the file unsigned;
 * SignKeysFile is then run once for each root key and adds a line to the signature file. The
 * signatures cover the file's exact bytes, so an edit after the first signing makes the collected
 * lines useless.
 */
#include "tools/signing/KeysSigning.h"

#include <set>

#include "engine/ReleaseCrypto.h"
#include "engine/ReleaseKeys.h"
#include "engine/ReleaseMetadata.h"
#include "platform/AtomicFile.h"
#include "platform/FileBytes.h"
#include "platform/PathText.h"
#include "tools/signing/ReleaseSigning.h"

namespace fs = std::filesystem;

namespace {

// Two keys "A" and "B" become "A,B", the form that ParseKeyList and ParseRootSet are given below.
std::string Joined(const std::vector<std::string>& keys) {
  std::string text;
  for (const std::string& k : keys) text += (text.empty() ? "" : ",") + k;
  return text;
}

std::string ReadKeysFile(const fs::path& file) {
  const std::optional<std::string> bytes = ReadFileBounded(file, kMaxKeysFileBytes);
  if (!bytes) throw TSigningError("cannot read the keys file " + Utf8Path(file));
  return *bytes;
}

// Appends to the whole name and replaces no extension, so the signature lies beside the file it
// belongs to.
fs::path SignatureOf(const fs::path& file) { return fs::path(file) += kSignatureSuffix; }

}  // namespace

std::string KeysFileText(const TNewKeysFile& keys) {
  const std::string text =
      "[keys]\nversion=" + std::to_string(keys.version) + "\nexpires=" + FormatUtcStamp(keys.expires) +
      "\nrelease_keys=" + Joined(keys.release_keys) + "\nroot_keys=" + Joined(keys.root_keys) +
      "\nroot_threshold=" + std::to_string(keys.root_threshold) + "\n";
  // What the updater reads is what was meant, or nothing is written.
  if (!ParseKeyList(Joined(keys.release_keys))) throw TSigningError("a release key is no Ed25519 public key");
  if (!ParseRootSet(Joined(keys.root_keys), std::to_string(keys.root_threshold)))
    throw TSigningError("the root keys are no Ed25519 public keys, or fewer than the threshold");
  // The separate checks above give a precise reason; this one covers the text as a whole, version
  // and expiry included.
  if (!ParseKeysFile(text)) throw TSigningError("the keys file would not read back");
  return text;
}

fs::path WriteKeysFile(const fs::path& folder, const TNewKeysFile& keys) {
  const std::string text = KeysFileText(keys);
  const fs::path file = folder / kKeysFileName;
  std::error_code none;
  if (fs::exists(file, none)) {
    const std::optional<TKeysFile> old = ParseKeysFile(ReadKeysFile(file));
    // An equal version is refused too: over version 3, 4 is the lowest accepted. A file that does
    // not parse has no version to compare and does not block the new one.
    if (old && old->version >= keys.version)
      throw TSigningError(Utf8Path(file) + " has version " + std::to_string(old->version) +
                          " already; a new keys file needs a higher one");
  }
  // Removed before the new text is written, so an interruption between the two steps leaves the
  // old file unsigned rather than the new file beside signatures of the old one.
  fs::remove(SignatureOf(file), none);
  WriteFileAtomically(file, text);
  return file;
}

int SignKeysFile(const fs::path& root_private_key, const fs::path& folder) {
  const fs::path file = folder / kKeysFileName;
  const std::string bytes = ReadKeysFile(file);
  const std::optional<TKeysFile> keys = ParseKeysFile(bytes);
  if (!keys) throw TSigningError(Utf8Path(file) + " is no keys file");
  // Signs the bytes just read and parsed, so the file checked is the file signed.
  const std::string line = SignatureLine(bytes, root_private_key);
  std::string signatures = ReadFileBounded(SignatureOf(file), kMaxKeysSignatureBytes).value_or("");
  // Ed25519 is deterministic: the same key over the same bytes gives the same line, so searching
  // for the text finds an earlier signature by this key.
  if (signatures.find(line) == std::string::npos) signatures += line;
  WriteFileAtomically(SignatureOf(file), signatures);
  const fs::path copy = folder / (std::string(kKeysFileName) + "." + std::to_string(keys->version));
  WriteFileAtomically(copy, bytes);
  // The copy gets all signatures gathered so far, so each further root key brings it up to date as
  // well.
  WriteFileAtomically(SignatureOf(copy), signatures);
  int lines = 0;
  for (char c : signatures) lines += c == '\n';
  // Each SignatureLine ends in one line feed, so three root keys give 3.
  return lines;
}

std::string PublicKeyText(const std::string& text_or_file) {
  std::error_code none;
  // Text that names no regular file is returned unchanged and unchecked; whether it is a key is
  // for the caller to find out.
  if (!fs::is_regular_file(PathFromUtf8(text_or_file), none)) return text_or_file;
  std::string line = ReadFileBounded(PathFromUtf8(text_or_file), 1024).value_or("");
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}
