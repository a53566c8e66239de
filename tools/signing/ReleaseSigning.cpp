/*
 * Makes Ed25519 release keys, writes digests, sizes, expiry and names into a control file, and
 * signs its bytes. All edits of the text go through WithSectionKeys, which changes just the given
 * keys and reads the result back with the engine's own reader. Digests have to be written before
 * signing, because a signature covers the exact bytes and any later edit voids it. SignControlFile
 * and ResignControlFile share SignWithKeys and differ in what they demand first: resigning
 * requires that the present signature still verifies with the same key. Checks fail through Fail,
 * which throws TSigningError.
 */
#include "tools/signing/ReleaseSigning.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

#include "engine/ControlFileIni.h"
#include "engine/ReleaseCrypto.h"
#include "engine/ReleaseMetadata.h"
#include "platform/AsciiText.h"
#include "platform/AtomicFile.h"
#include "platform/FileBytes.h"
#include "platform/FileIO.h"
#include "platform/PathText.h"

namespace fs = std::filesystem;

namespace {

// A PEM key is a few hundred bytes.
constexpr size_t kMaxKeyFileBytes = 64 * 1024;

// These deleters let the OpenSSL objects be freed on each way out, including when Fail throws.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using TPkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using TBio = std::unique_ptr<BIO, BioFree>;
using TMdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// A buffer that held key material is wiped before it goes.
class SecretBytes {
 public:
  // The size is fixed here and the buffer does not grow, so no reallocation leaves an unwiped copy
  // behind; copying is deleted for the same reason.
  explicit SecretBytes(size_t size) : bytes_(size, '\0') {}
  ~SecretBytes() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  char* data() { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

 private:
  std::string bytes_;
};

[[noreturn]] void Fail(const std::string& message) {
  // OpenSSL keeps errors in a queue per thread; cleared here, they cannot be mistaken for the
  // failure of a later call.
  ERR_clear_error();
  throw TSigningError(message);
}

[[noreturn]] void FailErrno(const std::string& message) { Fail(message + ": " + std::strerror(errno)); }

std::string RawPublicKey(EVP_PKEY* key) {
  std::string raw(kEd25519KeyBytes, '\0');
  // Goes in as the room available and comes back as the length written, hence the second test.
  size_t size = raw.size();
  if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &size) != 1 ||
      size != kEd25519KeyBytes)
    Fail("cannot read the public part of the key");
  return raw;
}

// Never prompts on the terminal: a key with a pass phrase is refused instead.
int NoPassphrase(char*, int, int, void*) { return -1; }

// Accepts one kind of file: a regular one, closed to group and others where permission bits exist,
// holding an unencrypted Ed25519 key in PEM. Each other case throws with its own reason.
TPkey LoadPrivateKey(const fs::path& file) {
  const std::string path = Utf8Path(file);
  TFileInfo info;
  const TFileHandle in = OpenRegularFileForReading(path, &info);
  if (!in) FailErrno("cannot open the private key " + path);
#ifndef _WIN32  // no permission bits there: the access list of the user's folders keeps others out
  // Any bit for group or others is too much: 0600 and 0400 pass, 0640 does not.
  if (info.permissions & 077)
    Fail("the private key " + path + " may be read or changed by others than its owner; chmod 600 it");
#endif
  // One byte more than the limit, so that a file of exactly 64 KiB can be told from a longer one,
  // which fills the extra byte.
  SecretBytes pem(kMaxKeyFileBytes + 1);
  const TByteCount got = ReadFully(in.Get(), pem.data(), pem.size());
  if (got < 0) FailErrno("cannot read the private key " + path);
  if (size_t(got) > kMaxKeyFileBytes) Fail(path + " is too large to be a private key");
  // The BIO reads straight from the buffer and makes no copy, so pem has to outlive it; being
  // declared earlier, it is destroyed later.
  const TBio bio(BIO_new_mem_buf(pem.data(), int(got)));
  TPkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr) : nullptr);
  if (!key) Fail(path + " is no unencrypted PEM private key");
  if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) Fail(path + " is not an Ed25519 key");
  return key;
}

// Created new with mode 0600 whatever the umask, and flushed; removed again
// when it cannot be written whole.
void WritePrivateFile(const fs::path& file, std::string_view bytes) {
  const std::string path = Utf8Path(file);
  TFileHandle out = CreateNewPrivateFile(path);
  if (!out) {
    if (errno == EEXIST) Fail(path + " already exists; a key is never replaced");
    FailErrno("cannot create " + path);
  }
  // Close counts as part of the write, since some systems report a failed write only then.
  if (!WriteAll(out.Get(), bytes.data(), bytes.size()) || !SyncFileData(out.Get()) || !out.Close()) {
    // Removing the file may change errno, and the message should give the cause of the failed
    // write.
    const int err = errno;
    RemoveFile(path);
    errno = err;
    FailErrno("cannot write " + path);
  }
}

std::string ReadControlFile(const fs::path& file) {
  // The limit is the engine's own, so a file too large for the updater is refused before it is
  // signed.
  std::optional<std::string> bytes = ReadFileBounded(file, TControlFileIni::kMaxControlFileBytes);
  if (!bytes)
    Fail("cannot read the control file " + Utf8Path(file) + " (or it is larger than the updater reads)");
  return std::move(*bytes);
}

// ---- The control file's lines, as the engine's reader sees them ----

struct Line {
  std::string_view text;  // without its line break
  std::string_view brk;   // "\r\n", "\n", "\r" or, on the last line, nothing
};

// Text and breaks together give back the input byte for byte, so lines that are not edited keep
// their form. "a\r\nb" becomes "a" with "\r\n" and "b" with no break; a final line break adds no
// empty line.
std::vector<Line> SplitLines(std::string_view bytes) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      lines.push_back({bytes.substr(pos), {}});
      break;
    }
    // At the last byte the comparison sees a shorter piece, so a lone "\r" there counts as a break
    // of one byte.
    const size_t size = bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1;
    lines.push_back({bytes.substr(pos, end - pos), bytes.substr(end, size)});
    pos = end + size;
  }
  return lines;
}

// The reader of control files trims control characters as well as blanks.
std::string_view TrimControls(std::string_view s) {
  while (!s.empty() && uint8_t(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && uint8_t(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// A control file's section starts at a line from '[' to a last ']'.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = TrimControls(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  // "[ Update ]" gives "Update" in its own letter case; callers lower it before they compare.
  return TrimControls(line.substr(1, line.size() - 2));
}

bool IsKey(std::string_view line, std::string_view key) {
  line = TrimControls(line);
  // The first '=' ends the key, so a value may contain more of them. A line that starts with ';'
  // is a comment even if it holds the key's name.
  const size_t eq = line.find('=');
  return !line.empty() && line.front() != ';' && eq != std::string_view::npos &&
         EqualsIgnoreAsciiCase(TrimControls(line.substr(0, eq)), key);
}

// The name of the file an address serves: its path's last part, without any query.
std::string ServedName(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const size_t slash = url.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

// The most the updater reads as a file's size.
constexpr uintmax_t kMaxFileSize = 0x7FFFFFFF;

// Hashes the local copy of the file an address names: the address gives just the file name, and
// the folder is the caller's. The name is refused when empty, "." or "..", as none of these is a
// file in the folder.
TFileDigest DigestOf(const std::string& section, const std::string& url, const fs::path& folder,
                     const std::string& key = "sha256", bool with_size = false) {
  const std::string name = ServedName(url);
  if (name.empty() || name == "." || name == "..") Fail("[" + section + "] has no url that names a file");
  const fs::path file = folder / PathFromUtf8(name);
  const std::optional<std::string> sha256 = FileSha256Hex(Utf8Path(file));
  if (!sha256) Fail("[" + section + "]: " + name + " is not a readable file in " + Utf8Path(folder));
  TFileDigest digest{section, name, *sha256, key, std::nullopt};
  if (with_size) {
    std::error_code failed;
    const uintmax_t size = fs::file_size(file, failed);
    // The largest size accepted is 2147483647 bytes, one less than 2 GiB.
    if (failed || size == 0 || size > kMaxFileSize)
      Fail("[" + section + "]: " + name + " is empty or larger than the updater takes (2 GiB)");
    digest.size = size;
  }
  return digest;
}

// The what's-new and licence texts, in every language: "whatsnew" or "eula"
// and the updater's language, with a file to show.
bool IsTextSection(const std::string& section) {
  return section.starts_with("whatsnew") || section.starts_with("eula");
}

std::vector<TFileDigest> DigestsOfFolder(const TControlFileIni& ini, const fs::path& folder) {
  std::vector<TFileDigest> digests;
  const int32_t count = ini.ReadInteger("files", "count", 0);
  for (int32_t n = 1; n <= count; ++n) {
    const std::string section = "file" + std::to_string(n);
    // A gap in the numbering stops the work: with count=3, file1 to file3 must all be there.
    if (!ini.HasSection(section))
      Fail("[" + section + "] is missing ([files] count is " + std::to_string(count) + ")");
    digests.push_back(DigestOf(section, ini.ReadText(section, "url"), folder, "sha256", true));
  }
  std::set<std::string> texts;
  for (const IniFile::Section& found : ini.Sections()) {
    const std::string section = ToLowerAscii(found.name);
    // The set holds lower-case names, so a section repeated in another letter case is hashed once,
    // matching the reader, which takes the first.
    if (!IsTextSection(section) || !texts.insert(section).second) continue;
    const std::string file = ini.ReadText(section, "file");
    // A text section without a file is allowed and gets no digest, unlike a package section
    // without a url.
    if (!file.empty()) digests.push_back(DigestOf(section, file, folder));
  }
  // The page of the HTML dialog action shares its section with other keys.
  const std::string page = ini.ReadText("action", "htmldlg");
  if (!page.empty()) digests.push_back(DigestOf("action", page, folder, "htmldlgsha256"));
  return digests;
}

}  // namespace

// Writes the private key to the given path and the public one beside it with ".pub" added, and
// returns the public key as Base64. The private file comes first: if it already exists, the call
// throws before an existing .pub is touched.
std::string MakeReleaseKeyPair(const fs::path& private_key_file) {
  const TPkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) Fail("cannot make an Ed25519 key");
  const TBio bio(BIO_new(BIO_s_mem()));
  // Without a cipher the PEM is unencrypted, which is the form LoadPrivateKey takes.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    Fail("cannot write the key as PEM");
  char* pem = nullptr;
  // The pointer leads into the BIO's own buffer; it is valid while bio lives and is not freed
  // separately.
  const long size = BIO_get_mem_data(bio.get(), &pem);
  const std::string line = EncodeBase64(RawPublicKey(key.get()));
  WritePrivateFile(private_key_file, std::string_view(pem, size_t(size)));
  OPENSSL_cleanse(pem, size_t(size));
  WriteFileAtomically(fs::path(private_key_file) += ".pub", line + "\n");
  return line;
}

std::string ReleasePublicKeyOf(const fs::path& private_key_file) {
  return EncodeBase64(RawPublicKey(LoadPrivateKey(private_key_file).get()));
}

// Sets keys in their sections and leaves the other lines as they were. Section names in keys must
// be lower case, since the file's names are lowered before the lookup. With expires=new, the lines
// "[Update]", "expires=old", "url=x" become "[Update]", "expires=new", "url=x".
std::string WithSectionKeys(std::string_view control_file, const TSectionKeys& keys) {
  if (control_file.starts_with("\xFF\xFE") || control_file.starts_with("\xFE\xFF"))
    Fail("the control file is UTF-16; save it as UTF-8 to give it keys");
  const std::vector<Line> lines = SplitLines(control_file);
  // Added lines follow the file's first line break, so a file with "\r\n" does not end up with
  // mixed ones.
  const std::string_view default_break = lines.empty() || lines[0].brk.empty() ? "\n" : lines[0].brk;
  const auto append_keys = [](std::string& out, const std::vector<TKeyValue>& values, std::string_view brk) {
    for (const TKeyValue& kv : values) out.append(kv.key + "=" + kv.value).append(brk);
  };
  std::set<std::string> done;  // of repeated sections the reader takes the first
  const std::vector<TKeyValue>* edited = nullptr;
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    std::string_view text = line.text;
    // The byte order mark is taken off just for recognising the section; the line is copied to the
    // output with the mark still on it.
    if (i == 0 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (const std::optional<std::string_view> name = SectionName(text)) {
      const std::string section = ToLowerAscii(*name);
      const auto found = keys.find(section);
      // Null for a section with nothing to set and for a repeat of one already edited; the lines
      // below are then copied unchanged.
      edited = found != keys.end() && done.insert(section).second ? &found->second : nullptr;
      if (edited) {
        // A header that ends the file has no break of its own and needs one before keys can
        // follow.
        const std::string_view brk = line.brk.empty() ? default_break : line.brk;
        append_keys(out.append(line.text).append(brk), *edited, brk);
        continue;
      }
    } else if (edited && std::any_of(edited->begin(), edited->end(),
                                     [&](const TKeyValue& kv) { return IsKey(text, kv.key); })) {
      // The old line is dropped because its new value already stands right under the header;
      // keeping it would leave the key there twice.
      continue;
    }
    out.append(line.text).append(line.brk);
  }
  // A section the file lacks comes first, before any other.
  std::string missing;
  for (const auto& [section, values] : keys)
    if (!done.contains(section))
      append_keys(missing.append("[" + section + "]").append(default_break), values, default_break);
  if (!missing.empty()) {
    const bool bom = out.starts_with("\xEF\xBB\xBF");
    // A mark has to stay the first three bytes of the file, so the new sections go behind it.
    out.insert(bom ? 3 : 0, missing);
  }

  // What the updater will read is what was meant, or nothing is written.
  const TControlFileIni check = TControlFileIni::FromBytes(out);
  for (const auto& [section, values] : keys)
    for (const TKeyValue& kv : values)
      if (check.ReadText(section, kv.key) != kv.value)
        Fail("[" + section + "] would not read back its " + kv.key + "; nothing written");
  return out;
}

std::string WithFileDigests(std::string_view control_file, const fs::path& release_folder,
                            std::vector<TFileDigest>* written) {
  if (control_file.starts_with("\xFF\xFE") || control_file.starts_with("\xFE\xFF"))
    Fail("the control file is UTF-16; save it as UTF-8 to give it digests");
  // All files are hashed before the text is edited, so one unreadable file means no digest is
  // written at all.
  const std::vector<TFileDigest> digests =
      DigestsOfFolder(TControlFileIni::FromBytes(control_file), release_folder);
  TSectionKeys keys;
  for (const TFileDigest& d : digests) {
    // Digests of one section are gathered into one list: file1 gets sha256 and filesize, a text
    // section sha256 alone, and the action section htmldlgsha256.
    std::vector<TKeyValue>& values = keys[d.section];
    values.push_back({d.key, d.sha256});
    if (d.size) values.push_back({"filesize", std::to_string(*d.size)});
  }
  std::string out = WithSectionKeys(control_file, keys);
  if (written) *written = digests;
  return out;
}

std::vector<TFileDigest> WriteFileDigests(const fs::path& control_file, const fs::path& release_folder) {
  std::vector<TFileDigest> digests;
  const std::string text = WithFileDigests(ReadControlFile(control_file), release_folder, &digests);
  // Reached once the whole new text exists; an exception before this leaves the control file as it
  // was. A signature made earlier no longer fits and has to be made anew.
  WriteFileAtomically(control_file, text);
  return digests;
}

// Returns the signature of exactly these bytes as Base64 with a line feed: 64 bytes become 88
// characters and the break. Nothing is written here.
std::string SignatureLine(std::string_view bytes, const fs::path& private_key_file) {
  const TPkey key = LoadPrivateKey(private_key_file);
  const TMdCtx ctx(EVP_MD_CTX_new());
  std::string signature(kEd25519SignatureBytes, '\0');
  size_t size = signature.size();
  // Ed25519 does its own hashing, so no digest is named, and OpenSSL takes the message in a single
  // call rather than in pieces.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1 ||
      size != kEd25519SignatureBytes)
    Fail("cannot sign with " + Utf8Path(private_key_file));
  // Checked the way the updater will check it.
  if (!VerifyEd25519(RawPublicKey(key.get()), bytes, signature)) Fail("the signature does not verify");
  return EncodeBase64(signature) + "\n";
}

std::string WithExpiry(std::string_view control_file, TUtcSeconds expires) {
  return WithSectionKeys(control_file, {{"update", {{"expires", FormatUtcStamp(expires)}}}});
}

// Counts from the moment of the call: 30 days add 2592000 seconds.
TUtcSeconds ExpiryAfterDays(int days) { return UtcNow() + TUtcSeconds(days) * 86400; }

namespace {

fs::path SignWithKeys(const fs::path& private_key_file, const fs::path& control_file,
                      const std::string& bytes, const std::vector<TKeyValue>& update) {
  // The keys go in before the signature is made, so that it covers the new expiry too. Both texts
  // are complete before the first write; a failed edit or an unusable key leaves both files
  // untouched.
  const std::string signed_bytes = WithSectionKeys(bytes, {{"update", update}});
  const std::string line = SignatureLine(signed_bytes, private_key_file);
  WriteFileAtomically(control_file, signed_bytes);
  const fs::path sig = fs::path(control_file) += kSignatureSuffix;
  WriteFileAtomically(sig, line);
  return sig;
}

// expires=, and product= and channel= where given or missing.
std::vector<TKeyValue> UpdateKeys(const std::string& bytes, const TSigning& signing) {
  const TControlFileIni ini = TControlFileIni::FromBytes(bytes);
  std::vector<TKeyValue> update = {{"expires", FormatUtcStamp(ExpiryAfterDays(signing.expiry_days))}};
  // A name given by the caller replaces the file's. Otherwise one already in the file stays, and
  // the default is used where it is absent or empty.
  for (const auto& [key, given, fallback] : {std::tuple{"product", signing.product, kDefaultProduct},
                                             std::tuple{"channel", signing.channel, kDefaultChannel}}) {
    if (!given.empty())
      update.push_back({key, given});
    else if (ini.ReadText("update", key).empty())
      update.push_back({key, fallback});
  }
  return update;
}

}  // namespace

fs::path SignControlFile(const fs::path& private_key_file, const fs::path& control_file,
                         const TSigning& signing) {
  // The key is read first: a wrong key changes nothing.
  ReleasePublicKeyOf(private_key_file);
  const std::string bytes = ReadControlFile(control_file);
  return SignWithKeys(private_key_file, control_file, bytes, UpdateKeys(bytes, signing));
}

// Extends the expiry of a release whose content has not changed. The bytes in the file must verify
// against the present signature with this key's public half, so an edit since the last signing or
// a different key is refused before anything is written.
fs::path ResignControlFile(const fs::path& private_key_file, const fs::path& control_file, int expiry_days) {
  const std::string bytes = ReadControlFile(control_file);
  const fs::path sig = fs::path(control_file) += kSignatureSuffix;
  const std::optional<std::string> line = ReadFileBounded(sig, 1024);
  // A view into line, which has to stay alive until the decoding; the line feed written by
  // SignatureLine is trimmed off before it.
  std::string_view text = line ? std::string_view(*line) : std::string_view();
  while (text.ends_with('\n') || text.ends_with('\r')) text.remove_suffix(1);
  const std::optional<std::string> signature = DecodeBase64(text);
  const std::optional<std::string> key = DecodeBase64(ReleasePublicKeyOf(private_key_file));
  if (!signature || !key || !VerifyEd25519(*key, bytes, *signature))
    Fail(Utf8Path(control_file) + " is not as this key signed it; check it and sign it anew");
  // A release signed before releases named their product gets the suite's, or no client would take it.
  return SignWithKeys(private_key_file, control_file, bytes, UpdateKeys(bytes, {expiry_days, {}, {}}));
}
