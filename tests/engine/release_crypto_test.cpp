// The cryptography of signed releases: strict Base64, SHA-256 of texts and
// files, and Ed25519 verification against published vectors and against
// signatures made by the openssl program.
#include "engine/ReleaseCrypto.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::string_literals;

std::string Unhex(std::string_view hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return bytes;
}

TEST(DecodeBase64, OnlyTheCanonicalTextOfSomeBytes) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", std::string()},
      {"QQ==", std::string("A")},
      {"QUI=", std::string("AB")},
      {"QUJD", std::string("ABC")},
      {"AP8A/w==", std::string("\0\xFF\0\xFF", 4)},
      {"+/+/", std::string("\xFB\xFF\xBF")},
      {"QQ", std::nullopt},           // padding left out
      {"QQ=", std::nullopt},          // padding cut short
      {"QR==", std::nullopt},         // unused bits set: another text of "A"
      {"QUI==", std::nullopt},        // one '=' too many
      {"Q===", std::nullopt},         // no byte in a group of four
      {"=QQ=", std::nullopt},         // padding first
      {"QQ==QQ==", std::nullopt},     // padding inside
      {" QUJD", std::nullopt},        // blanks, which the block decoder skips at the ends
      {"QUJD ", std::nullopt},        //
      {"QUJD\n", std::nullopt},       // a line break is the caller's to remove
      {"QU JD", std::nullopt},        //
      {"QUJ-", std::nullopt},         // the URL alphabet is another one
      {"QUJ_", std::nullopt},         //
      {"QUJ\xC3\xA4", std::nullopt},  // no letters beyond ASCII
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeBase64(c.text), c.bytes) << '"' << c.text << '"';
  EXPECT_EQ(DecodeBase64(std::string_view("QU\0D", 4)), std::nullopt);  // a NUL inside

  // Every length of input round-trips, the padding and the unused bits included.
  std::string bytes;
  for (int n = 0; n < 70; ++n) {
    EXPECT_EQ(DecodeBase64(EncodeBase64(bytes)), bytes) << n;
    bytes += char(n * 37 + 11);
  }
}

TEST(Sha256, KnownDigestsOfTextsAndFiles) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  TempDir dir;
  EXPECT_EQ(FileSha256Hex(dir.Write("abc", "abc").string()), Sha256Hex("abc"));
  EXPECT_EQ(FileSha256Hex(dir.Write("empty", "").string()), Sha256Hex(""));
  // More than one block of the reader, and a block and a bit.
  for (size_t size : {size_t(64 * 1024), size_t(200'000)}) {
    std::string big(size, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7919 >> 3);
    EXPECT_EQ(FileSha256Hex(dir.Write("big", big).string()), Sha256Hex(big)) << size;
  }
  // No file, a folder or a pipe has no digest (and a pipe must not stall the check).
  EXPECT_EQ(FileSha256Hex((dir / "absent").string()), std::nullopt);
  EXPECT_EQ(FileSha256Hex(dir.path().string()), std::nullopt);
  if (MakeNamedPipe(dir / "pipe")) {
    EXPECT_EQ(FileSha256Hex((dir / "pipe").string()), std::nullopt);
  }

  for (const char* digest : {"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                             "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"})
    EXPECT_TRUE(IsSha256Hex(digest));
  for (const char* digest : {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b85",
                             "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b8555",
                             "g3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                             " 3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"})
    EXPECT_FALSE(IsSha256Hex(digest)) << digest;
}

TEST(VerifyEd25519, PublishedVectorsAndEveryKindOfTampering) {
  // The first two vectors of RFC 8032, section 7.1.
  struct Vector {
    const char* public_key;
    const char* message;
    const char* signature;
  } vectors[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf"
       "5f0595"
       "bbe24655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2"
       "eaeb43"
       "02aeeb00d291612bb0c00"},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.public_key);
    const std::string key = Unhex(v.public_key), message = Unhex(v.message), signature = Unhex(v.signature);
    EXPECT_TRUE(VerifyEd25519(key, message, signature));
    EXPECT_FALSE(VerifyEd25519(key, message + "x", signature));
    for (size_t i : {size_t(0), size_t(31), size_t(32), size_t(63)}) {
      std::string bad = signature;
      bad[i] ^= 1;
      EXPECT_FALSE(VerifyEd25519(key, message, bad)) << i;
    }
    std::string other_key = key;
    other_key[5] ^= 0x40;
    EXPECT_FALSE(VerifyEd25519(other_key, message, signature));
    EXPECT_FALSE(VerifyEd25519(key, message, signature.substr(0, 63)));
    EXPECT_FALSE(VerifyEd25519(key, message, signature + '\0'));
    EXPECT_FALSE(VerifyEd25519(key.substr(0, 31), message, signature));
    EXPECT_FALSE(VerifyEd25519("", message, ""));
  }
  // The other vector's signature is no signature of this message.
  EXPECT_FALSE(VerifyEd25519(Unhex(vectors[0].public_key), "", Unhex(vectors[1].signature)));
}

TEST(VerifyEd25519, SignaturesMadeByTheOpensslProgram) {
  ASSERT_TRUE(HaveProgram("openssl"));
  TempDir dir;
  const std::string key = (dir / "key.pem").string(), pub = (dir / "pub.der").string();
  ASSERT_EQ(RunCommand({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key}).exit_code, 0);
  ASSERT_EQ(RunCommand({"openssl", "pkey", "-in", key, "-pubout", "-outform", "DER", "-out", pub}).exit_code,
            0);
  const std::string der = ReadFileBytes(pub);
  ASSERT_GE(der.size(), kEd25519KeyBytes);
  const std::string raw_key = der.substr(der.size() - kEd25519KeyBytes);  // the key ends its DER form

  const std::string message = "[update]\r\ndate=01/02/2025\r\n\xEF\xBB\xBF binary \0 bytes too"s;
  const std::string file = dir.Write("KVUpdate7.inf", message).string();
  const std::string sig = (dir / "sig.bin").string();
  const CommandResult made =
      RunCommand({"openssl", "pkeyutl", "-sign", "-inkey", key, "-rawin", "-in", file, "-out", sig});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  EXPECT_TRUE(VerifyEd25519(raw_key, message, ReadFileBytes(sig)));
  EXPECT_FALSE(VerifyEd25519(raw_key, message.substr(1), ReadFileBytes(sig)));
}

}  // namespace
