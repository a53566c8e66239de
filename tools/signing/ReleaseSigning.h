#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ReleaseFreshness.h"

// The publisher's side of a signed release: its key pair, the sha256 keys of
// its control file and the control file's detached signature. The updater's
// side is engine/ReleaseCrypto.h, which this builds on.

// Why an operation refused; the message names the file and the reason.
class TSigningError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes a new Ed25519 private key as PKCS#8 PEM to `private_key_file`,
// created with mode 0600 and never over an existing file, and its public key
// as one line of Base64 to the same name with ".pub" appended. Returns that
// line's text, the value of KVUpdate.ini's release_key.
std::string MakeReleaseKeyPair(const std::filesystem::path& private_key_file);

// The Base64 public key of an Ed25519 private key file (PEM, unencrypted).
// A file that others than its owner may read is refused.
std::string ReleasePublicKeyOf(const std::filesystem::path& private_key_file);

// The digest of one section's file.
struct TFileDigest {
  std::string section;  // "file1", ..., "whatsnew", "eula", ..., "action"
  std::string name;     // the file name of its url
  std::string sha256;
  std::string key = "sha256";     // where it goes: "htmldlgsha256" for [action]'s page
  std::optional<uintmax_t> size;  // a file section's, which goes into its filesize
};

struct TKeyValue {
  std::string key, value;
};
// The keys to set, by section name in lower case.
using TSectionKeys = std::map<std::string, std::vector<TKeyValue>>;
// The control file's bytes with each section's keys set, right after the
// line that opens the section (of a section given twice, the first, which is
// the one the updater reads); any older value of those keys in that section
// goes, and every other byte stays as it was. A section the file lacks is put
// before all others. Refused when the updater would not read the values back.
std::string WithSectionKeys(std::string_view control_file, const TSectionKeys& keys);

// The control file's bytes with a sha256 key in every section that names a
// file the engine fetches: each file section it reads ([file1] to the count of
// [files]), by its url, each what's-new and licence section ([whatsnew] and
// [eula], with any language suffix) that names a text, by its file, and the
// HTML dialog's page of [action] (htmldlg, as htmldlgsha256). The key holds
// the digest of the file that the address serves (the last part of
// its path), found under that name in `release_folder`; a file section gets
// its filesize too, which the updater requires of a signed release. An older sha256 key of
// the section goes; every other byte stays as it was. A file section that is
// missing, or a section that names no file or one not in the folder, refuses
// the whole file. `digests`, when given, receives what was written.
std::string WithFileDigests(std::string_view control_file, const std::filesystem::path& release_folder,
                            std::vector<TFileDigest>* digests = nullptr);
// The same, written over the control file in one step.
std::vector<TFileDigest> WriteFileDigests(const std::filesystem::path& control_file,
                                          const std::filesystem::path& release_folder);

// The Base64 text of the Ed25519 signature of `bytes`, one line with its line break.
std::string SignatureLine(std::string_view bytes, const std::filesystem::path& private_key_file);
// How long a signed release stays current unless it is signed anew.
inline constexpr int kDefaultExpiryDays = 14;

// What a signed release is for when neither the publisher nor the control file says.
inline constexpr const char* kDefaultProduct = "KorvelTools7";
inline constexpr const char* kDefaultChannel = "stable";

// What signing writes into [update] besides the signature: expires=, and
// product= and channel= where given (empty: as the control file has them,
// else the defaults).
struct TSigning {
  int expiry_days = kDefaultExpiryDays;
  std::string product, channel;
};

// The control file's bytes with [update] expires= set to `expires`.
std::string WithExpiry(std::string_view control_file, TUtcSeconds expires);
TUtcSeconds ExpiryAfterDays(int days);
// Sets the control file's [update] keys of `signing` (expires= that many days
// after now, in UTC), then signs its exact bytes into the file of its name
// with ".sig" appended, each written in one step; returns that file's path.
std::filesystem::path SignControlFile(const std::filesystem::path& private_key_file,
                                      const std::filesystem::path& control_file,
                                      const TSigning& signing = {});
// The same for a release signed before, whose expiry is all that changes
// (but for the product and channel of one signed before they were written):
// refused unless its signature beside it holds for its bytes and this key, so
// that a control file changed since it was signed is never signed again blindly.
std::filesystem::path ResignControlFile(const std::filesystem::path& private_key_file,
                                        const std::filesystem::path& control_file,
                                        int expiry_days = kDefaultExpiryDays);
