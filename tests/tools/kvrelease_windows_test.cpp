// kvrelease on Windows, where a path beyond ASCII must not pass through the
// ANSI code page on its way from the command line to the system.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/ReleaseCrypto.h"
#include "platform/PathText.h"
#include "tests/support/FolderListing.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"
#include "tools/signing/ReleaseSigning.h"

namespace {

namespace fs = std::filesystem;

// Starts the built kvrelease as a process of its own, so a path takes the whole way from the
// command line to the file system. KV_BUILD_DIR has to be set to the build folder. The arguments
// are UTF-8 and follow the program path as they stand, so callers turn each fs::path into text
// with Utf8Path first.
CommandResult KvRelease(const std::vector<std::string>& args) {
  std::vector<std::string> argv{Utf8Path(PathFromUtf8(std::getenv("KV_BUILD_DIR")) / "tools/kvrelease.exe")};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv);
}

// The three commands build on each other: keygen makes the key that sign reads, and hash has to
// come before sign because it rewrites the control file whose bytes the signature covers.
TEST(KvReleaseOnWindows, KeygenHashAndSignInAFolderBeyondAscii) {
  TempDir dir;
  const fs::path office = dir / "Mein Büro";
  const fs::path key = office / "schlüssel.key", control = office / "KVUpdate7.inf";
  dir.Write("Mein Büro/pkg.zip", "package");
  dir.Write("Mein Büro/KVUpdate7.inf", "[files]\r\ncount=1\r\n[file1]\r\nurl=https://h/pkg.zip\r\n");

  const CommandResult made = KvRelease({"keygen", Utf8Path(key)});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const std::string pub_line = ReadFileBytes(office / "schlüssel.key.pub");
  // The newline is checked first because the next line cuts off the last character unseen.
  ASSERT_TRUE(pub_line.ends_with("\n"));
  EXPECT_EQ(pub_line.substr(0, pub_line.size() - 1), ReleasePublicKeyOf(key));

  const CommandResult hashed = KvRelease({"hash", Utf8Path(control), Utf8Path(office)});
  ASSERT_EQ(hashed.exit_code, 0) << hashed.output;
  // The digest is that of the seven bytes "package", so hash found pkg.zip in the folder by the
  // last part of its url.
  EXPECT_NE(ReadFileBytes(control).find("sha256=" + Sha256Hex("package")), std::string::npos);

  const CommandResult signed_ = KvRelease({"sign", Utf8Path(key), Utf8Path(control)});
  ASSERT_EQ(signed_.exit_code, 0) << signed_.output;
  const std::string line = ReadFileBytes(office / "KVUpdate7.inf.sig");
  ASSERT_TRUE(line.ends_with("\n"));
  const std::optional<std::string> signature = DecodeBase64(line.substr(0, line.size() - 1));
  const std::optional<std::string> public_key = DecodeBase64(ReleasePublicKeyOf(key));
  // Both values are dereferenced below, so a failed decoding has to end the test here.
  ASSERT_TRUE(signature && public_key);
  EXPECT_TRUE(VerifyEd25519(*public_key, ReadFileBytes(control), *signature));
}

TEST(KvReleaseOnWindows, MakeAndCheckAReleaseInAFolderBeyondAscii) {
  TempDir dir;
  const fs::path release = dir / "Veröffentlichung";
  dir.Write("Veröffentlichung/files/Korvel7.exe", "program");
  dir.Write("Veröffentlichung/files/Übersicht.pdf", "%PDF");
  const CommandResult made = KvRelease({"make", Utf8Path(release), "--base-url", "https://h/d/"});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  // "%PDF" gives the 4 bytes. The search compares bytes, so the name must be printed in the same
  // encoding as this literal.
  EXPECT_NE(made.output.find(".zip: Übersicht.pdf (4 bytes)"), std::string::npos) << made.output;
  const CommandResult checked = KvRelease({"check", Utf8Path(release)});
  EXPECT_EQ(checked.exit_code, 0) << checked.output;
  // A stream in text mode on Windows would write "\r\n" for each "\n"; the control file must keep
  // bare line feeds.
  EXPECT_EQ(ReadFileBytes(release / "KVUpdate7.inf").find("\r"), std::string::npos);
}

}  // namespace
