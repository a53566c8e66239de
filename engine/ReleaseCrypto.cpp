/*
 * Wraps OpenSSL for SHA-256 digests, strict Base64 and Ed25519 signature checks. Failures come
 * back as nullopt, false or an empty string rather than as exceptions, so callers must test the
 * result. Digests of memory and of files go through the same small hashing class, and decoding
 * Base64 relies on encoding the result again to check it.
 */
#include "engine/ReleaseCrypto.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>

#include "platform/FileIO.h"

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using TPkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using TMdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::string Hex(const unsigned char* data, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

// A failure leaves its reasons in OpenSSL's queue for this thread, where the
// next TLS call of the transfer would find them and take them for its own.
template <typename T>
T Cleared(T result) {
  ERR_clear_error();
  return result;
}

// A failed step clears ok_, later Adds then do nothing, and Hex() reports the failure once at the
// end. Hex() finalizes the context, so it is called once, after the last Add.
class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) {
    ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1;
  }
  void Add(const void* data, size_t size) { ok_ = ok_ && EVP_DigestUpdate(ctx_.get(), data, size) == 1; }
  std::optional<std::string> Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), digest, &size) != 1) return Cleared(std::nullopt);
    return ::Hex(digest, size);
  }

 private:
  TMdCtx ctx_;
  bool ok_ = false;
};

}  // namespace

// "TWE=" decodes to three bytes, of which the padding takes one, leaving "Ma". "TWF=" gives the
// same two bytes but is refused, because they encode to "TWE=".
std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0 || text.size() > INT_MAX / 2) return std::nullopt;
  std::string bytes(text.size() / 4 * 3, '\0');
  const int got =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()), Bytes(text), int(text.size()));
  if (got < 0) return Cleared(std::nullopt);
  // The block decoder counts the padding as zero bytes.
  const size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  // Without this check the unsigned subtraction below could wrap round to a huge size.
  if (size_t(got) < padding) return std::nullopt;
  bytes.resize(size_t(got) - padding);
  // It also skips blanks at either end and ignores unused bits; only the one
  // canonical text of these bytes is taken.
  if (EncodeBase64(bytes) != text) return std::nullopt;
  return bytes;
}

std::string EncodeBase64(std::string_view bytes) {
  // Four characters for each started group of three bytes, plus one for the zero byte that
  // EVP_EncodeBlock writes at the end. Two bytes need 5, and the resize then cuts the text to 4.
  std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), Bytes(bytes), int(bytes.size()));
  text.resize(size_t(written));
  return text;
}

// Capitals are accepted, while the digests made here use small letters, so a plain comparison can
// fail for equal digests.
bool IsSha256Hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 digest;
  digest.Add(bytes.data(), bytes.size());
  // A failed digest gives an empty string, which IsSha256Hex refuses.
  return digest.Hex().value_or(std::string());
}

std::optional<std::string> FileSha256Hex(const std::string& path) {
  const TFileHandle file = OpenRegularFileForReading(path);
  if (!file) return std::nullopt;
  Sha256 digest;
  std::string block(64 * 1024, '\0');
  for (;;) {
    const TByteCount got = ReadFully(file.Get(), block.data(), block.size());
    if (got < 0) return std::nullopt;
    digest.Add(block.data(), size_t(got));
    // A block that is not full marks the end of the file. A file of exactly 128 KiB takes a third
    // read, which returns 0 bytes.
    if (size_t(got) < block.size()) break;
  }
  return digest.Hex();
}

bool VerifyEd25519(std::string_view public_key, std::string_view message, std::string_view signature) {
  // Both are raw bytes, not hex or Base64; a wrong length is refused before OpenSSL sees it.
  if (public_key.size() != kEd25519KeyBytes || signature.size() != kEd25519SignatureBytes) return false;
  const TPkey key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, Bytes(public_key), public_key.size()));
  const TMdCtx ctx(EVP_MD_CTX_new());
  // Ed25519 signs the message itself, in one pass: no digest is named.
  const bool valid =
      key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
      EVP_DigestVerify(ctx.get(), Bytes(signature), signature.size(), Bytes(message), message.size()) == 1;
  // OpenSSL's calls may return 0 or a negative number on failure, so only 1 counted as success
  // above. The queue is cleared on either outcome.
  return Cleared(valid);
}
