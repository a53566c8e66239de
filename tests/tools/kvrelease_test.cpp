// kvrelease: the digests it writes into control files, byte for byte, and
// the program itself, its keys and signatures checked with the openssl program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/ControlFileIni.h"
#include "engine/ReleaseCrypto.h"
#include "engine/ReleaseKeys.h"
#include "tests/support/FolderListing.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"
#include "tools/release/ServedFiles.h"
#include "tools/signing/ReleaseSigning.h"

namespace fs = std::filesystem;

namespace {

using namespace std::string_literals;

// Two files of one byte each stand in the release folder, so every expected size in the cases is
// 1, and `a` and `b` are the digests expected for a.zip and b.zip. Each test gets a fixture, and
// so a folder, of its own.
class ControlFileDigests : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("rel/a.zip", "A");
    dir.Write("rel/b.zip", "B");
    a = Sha256Hex("A");
    b = Sha256Hex("B");
  }
  // For cases where only the refusal matters; the list of digests is not asked for.
  std::string With(const std::string& control) { return WithFileDigests(control, dir / "rel"); }

  TempDir dir;
  std::string a, b;
};

// Each case compares the whole text, so a changed line break, blank or key order fails too. New
// lines go directly below the section's header and use the file's own kind of line break. Files
// get sha256 and filesize; the what's-new and licence texts get sha256 alone, and the [action]
// page gets htmldlgsha256.
TEST_F(ControlFileDigests, EachFileSectionGetsItsDigestAndSizeAndNothingElseChanges) {
  struct Case {
    const char* what;
    std::string control, expected;
  };
  // In the case of older digests three lines of [file1] go, whatever their letter case: the stale
  // SHA256, FileSize=12 and the last sha256. Two new ones come below the header, while the
  // commented line and the sha256 of [update] stay. A text section whose file is absent or empty,
  // such as [whatsnewFR] and [eula], gets nothing.
  const std::vector<Case> cases = {
      {"plain lines",
       "[update]\ndate=01/02/2025\n[files]\ncount=2\n[file1]\nurl=https://h/rel/a.zip\n[file2]\nurl=https://"
       "h/b.zip\n",
       "[update]\ndate=01/02/2025\n[files]\ncount=2\n[file1]\nsha256=" + a +
           "\nfilesize=1\nurl=https://h/rel/a.zip\n[file2]\nsha256=" + b +
           "\nfilesize=1\nurl=https://h/b.zip\n"},
      {"CR LF lines, names in other letter case and with blanks",
       "[FILES]\r\ncount = 1\r\n  [ File1 ]  \r\nURL=https://h/a.zip\r\n",
       "[FILES]\r\ncount = 1\r\n  [ File1 ]  \r\nsha256=" + a + "\r\nfilesize=1\r\nURL=https://h/a.zip\r\n"},
      {"CR lines", "[files]\rcount=1\r[file1]\rurl=https://h/a.zip\r",
       "[files]\rcount=1\r[file1]\rsha256=" + a + "\rfilesize=1\rurl=https://h/a.zip\r"},
      {"no line break at the end", "[files]\ncount=1\n[file1]\nurl=https://h/a.zip",
       "[files]\ncount=1\n[file1]\nsha256=" + a + "\nfilesize=1\nurl=https://h/a.zip"},
      {"older digests go, comments and other sections' keys stay",
       "[update]\nsha256=kept\n[files]\ncount=1\n[file1]\nSHA256 = "
       "stale\n;sha256=comment\nurl=https://h/a.zip\nFileSize=12\n"
       "sha256=" +
           b + "\n",
       "[update]\nsha256=kept\n[files]\ncount=1\n[file1]\nsha256=" + a +
           "\nfilesize=1\n;sha256=comment\nurl=https://h/a.zip\n"},
      {"of a repeated section only the one the updater reads",
       "[files]\ncount=1\n[file1]\nurl=https://h/a.zip\n[file1]\nurl=https://h/b.zip\nsha256=x\n",
       "[files]\ncount=1\n[file1]\nsha256=" + a +
           "\nfilesize=1\nurl=https://h/a.zip\n[file1]\nurl=https://h/b.zip\nsha256=x\n"},
      {"a UTF-8 mark before the first section",
       "\xEF\xBB\xBF[file1]\nurl=https://h/a.zip\n[files]\ncount=1\n",
       "\xEF\xBB\xBF[file1]\nsha256=" + a + "\nfilesize=1\nurl=https://h/a.zip\n[files]\ncount=1\n"},
      {"names from addresses with a query, prefixes and backslashes",
       "[files]\ncount=2\n[file1]\nurl=https://h/a.zip?v=2\n[file2]\nurl={APP}\\sub\\b.zip\n",
       "[files]\ncount=2\n[file1]\nsha256=" + a + "\nfilesize=1\nurl=https://h/a.zip?v=2\n[file2]\nsha256=" +
           b + "\nfilesize=1\nurl={APP}\\sub\\b.zip\n"},
      {"sections beyond the count are not the updater's",
       "[files]\ncount=1\n[file1]\nurl=a.zip\n[file2]\nurl=b.zip\n",
       "[files]\ncount=1\n[file1]\nsha256=" + a + "\nfilesize=1\nurl=a.zip\n[file2]\nurl=b.zip\n"},
      {"the what's-new and licence texts, in every language that names one",
       "[whatsnew]\ncaption=New\nfile=https://h/rel/a.zip\nsha256=stale\n[EulaDE]\nfile={APP}\\b.zip\n"
       "[whatsnewFR]\ncaption=Nouveau\n[eula]\nfile=\n",
       "[whatsnew]\nsha256=" + a + "\ncaption=New\nfile=https://h/rel/a.zip\n[EulaDE]\nsha256=" + b +
           "\nfile={APP}\\b.zip\n[whatsnewFR]\ncaption=Nouveau\n[eula]\nfile=\n"},
      {"the page of the HTML dialog, beside the other actions",
       "[action]\nmsg=Hello\nhtmldlgsha256=stale\nhtmldlg=https://h/a.zip\nsha256=kept\n",
       "[action]\nhtmldlgsha256=" + a + "\nmsg=Hello\nhtmldlg=https://h/a.zip\nsha256=kept\n"},
      {"no files", "[update]\ndate=01/02/2025\n", "[update]\ndate=01/02/2025\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TFileDigest> digests;
    // The third argument collects what was written: the section, the key and the digest of each
    // entry. It stays empty for a control file that names no files, and the loop below then checks
    // nothing.
    EXPECT_EQ(WithFileDigests(c.control, dir / "rel", &digests), c.expected);
    // And the updater's reader finds each digest where it looks.
    const TControlFileIni ini = TControlFileIni::FromBytes(c.expected);
    // Equal bytes show where the lines went; this shows that the reader, with its own rules for
    // repeated sections, letter case and the UTF-8 mark, picks those very lines. The key comes
    // from the entry because it is not the same in every section.
    for (const TFileDigest& d : digests) EXPECT_EQ(ini.ReadText(d.section, d.key), d.sha256) << d.section;
  }
}

// One bad entry is enough: in the first case a.zip is there, yet the call throws because of
// gone.zip in [file2]. The caller gets no partly filled text.
TEST_F(ControlFileDigests, AFileTheUpdaterWouldMissRefusesTheWholeFile) {
  dir.Write("rel/sub/c.zip", "C");
  struct Case {
    const char* what;
    // A std::string, because the UTF-16 case contains zero bytes; its literal has the s suffix so
    // that they are kept and do not end the text.
    std::string control, message;
  } cases[] = {
      {"not in the folder", "[files]\ncount=2\n[file1]\nurl=a.zip\n[file2]\nurl=gone.zip\n",
       "[file2]: gone.zip is not a readable file in"},
      {"only below it", "[files]\ncount=1\n[file1]\nurl=https://h/sub/c.zip\n",
       "c.zip is not a readable file"},
      {"a folder", "[files]\ncount=1\n[file1]\nurl=https://h/sub\n", "sub is not a readable file"},
      {"a section missing", "[files]\ncount=2\n[file1]\nurl=a.zip\n",
       "[file2] is missing ([files] count is 2)"},
      {"no url", "[files]\ncount=1\n[file1]\ntargetdir=x\n", "[file1] has no url that names a file"},
      {"an url that ends in a slash", "[files]\ncount=1\n[file1]\nurl=https://h/rel/\n", "has no url"},
      {"an url that names the folder above", "[files]\ncount=1\n[file1]\nurl=https://h/..\n", "has no url"},
      {"a text not in the folder", "[files]\ncount=1\n[file1]\nurl=a.zip\n[eula]\nfile=https://h/gone.txt\n",
       "[eula]: gone.txt is not a readable file in"},
      {"UTF-16", "\xFF\xFE[\0f\0"s, "UTF-16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      With(c.control);
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test as well.
      ADD_FAILURE() << "accepted";
    } catch (const TSigningError& e) {
      // Only a part is compared, since a full message may go on with the temporary folder's path,
      // which differs from run to run.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// ---- The program ----

class KvReleaseProgram : public ::testing::Test {
 protected:
  // Runs the built tool with the arguments as they are, without a shell. In these tests exit code
  // 0 means done, 1 that the tool refused or found a problem, and 2 that the command line was
  // wrong.
  static CommandResult Run(const std::vector<std::string>& args) {
    std::vector<std::string> argv{KV_RELEASE_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv);
  }
  // The raw public key of a PEM private key, as the openssl program reads it.
  static std::string OpensslPublicKey(const fs::path& key, const fs::path& out) {
    const CommandResult r = RunCommand(
        {"openssl", "pkey", "-in", key.string(), "-pubout", "-outform", "DER", "-out", out.string()});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const std::string der = ReadFileBytes(out);
    // An Ed25519 public key in DER is a fixed header followed by the raw key, so the last bytes
    // are the key: 32 of 44. A shorter file gives an empty text, which fails the comparison;
    // without the check the subtraction would wrap around and substr would throw.
    return der.size() < kEd25519KeyBytes ? std::string() : der.substr(der.size() - kEd25519KeyBytes);
  }

  TempDir dir;
};

TEST_F(KvReleaseProgram, KeygenMakesAPrivateKeyOnlyItsOwnerReadsAndNeverReplacesOne) {
  ASSERT_TRUE(HaveProgram("openssl"));
  const fs::path key = dir / "release.key";
  const mode_t old_mask = umask(0);  // the key's mode must not depend on it
  const CommandResult made = Run({"keygen", key.string()});
  // Put back before the first ASSERT, which leaves the test when it fails. The mask belongs to the
  // whole process, and the tests after this one would inherit 0.
  umask(old_mask);
  ASSERT_EQ(made.exit_code, 0) << made.output;
  EXPECT_EQ(ModeBits(key), 0600u);
  const std::string pub_line = ReadFileBytes(dir / "release.key.pub");
  ASSERT_TRUE(pub_line.ends_with("\n"));
  // The file is one line of Base64; the newline is not part of the key.
  const std::string pub = pub_line.substr(0, pub_line.size() - 1);
  EXPECT_NE(made.output.find("[Update]\nrelease_key=" + pub + "\n"), std::string::npos) << made.output;
  // The same key as openssl reads it from the private key file.
  EXPECT_EQ(DecodeBase64(pub), OpensslPublicKey(key, dir / "pub.der"));
  // A third way to the same key: after the .pub file and openssl, the project's own reading of the
  // private key.
  EXPECT_EQ(ReleasePublicKeyOf(key), pub);

  const std::string pem = ReadFileBytes(key);
  // The same path again. The tool must refuse and leave both files byte for byte as they were,
  // since a replaced private key could not be got back.
  const CommandResult again = Run({"keygen", key.string()});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.output.find("already exists"), std::string::npos) << again.output;
  EXPECT_EQ(ReadFileBytes(key), pem);
  EXPECT_EQ(ReadFileBytes(dir / "release.key.pub"), pub_line);
}

TEST_F(KvReleaseProgram, AReleaseHashedAndSignedVerifiesWithOpenssl) {
  ASSERT_TRUE(HaveProgram("openssl"));
  const fs::path key = dir / "k.key", control = dir / "rel/KVUpdate7.inf";
  ASSERT_EQ(Run({"keygen", key.string()}).exit_code, 0);
  dir.Write("rel/pkg.zip", "package");
  dir.Write("rel/KVUpdate7.inf", "[files]\r\ncount=1\r\n[file1]\r\nurl=https://h/pkg.zip\r\n");
  // Set explicitly, so that the check after hashing does not depend on the umask under which the
  // file was written.
  chmod(control.c_str(), 0644);
  const CommandResult hashed = Run({"hash", control.string(), (dir / "rel").string()});
  ASSERT_EQ(hashed.exit_code, 0) << hashed.output;
  // "package" has 7 bytes, hence filesize=7, and the added lines end in CR LF like the rest of the
  // file.
  EXPECT_EQ(ReadFileBytes(control), "[files]\r\ncount=1\r\n[file1]\r\nsha256=" + Sha256Hex("package") +
                                        "\r\nfilesize=7\r\nurl=https://h/pkg.zip\r\n");
  EXPECT_EQ(ModeBits(control), 0644u);  // still readable by the web server

  const CommandResult signed_ = Run({"sign", key.string(), control.string()});
  ASSERT_EQ(signed_.exit_code, 0) << signed_.output;
  const std::string line = ReadFileBytes(dir / "rel/KVUpdate7.inf.sig");
  ASSERT_TRUE(line.ends_with("\n"));
  const std::optional<std::string> signature = DecodeBase64(line.substr(0, line.size() - 1));
  ASSERT_TRUE(signature);
  EXPECT_EQ(signature->size(), kEd25519SignatureBytes);
  // The control file is read again here, after signing: sign adds keys of its own to it, and the
  // signature covers the text with them. The public key comes from openssl and not from the tool.
  EXPECT_TRUE(VerifyEd25519(OpensslPublicKey(key, dir / "pub.der"), ReadFileBytes(control), *signature));

  const fs::path sig_bin = dir / "sig.bin";
  // The .sig file holds Base64, while openssl expects the bare signature bytes.
  dir.Write("sig.bin", *signature);
  RunCommand({"openssl", "pkey", "-in", key.string(), "-pubout", "-out", (dir / "pub.pem").string()});
  // With -rawin openssl takes the control file itself as the message and not as a digest made
  // beforehand. This is the check that does not use the project's own verification.
  const CommandResult checked =
      RunCommand({"openssl", "pkeyutl", "-verify", "-pubin", "-inkey", (dir / "pub.pem").string(), "-rawin",
                  "-in", control.string(), "-sigfile", sig_bin.string()});
  EXPECT_EQ(checked.exit_code, 0) << checked.output;
}

TEST_F(KvReleaseProgram, KeysOfTheOpensslProgramSignWhenOnlyTheirOwnerMayReadThem) {
  ASSERT_TRUE(HaveProgram("openssl"));
  const fs::path key = dir / "made-by-openssl.pem", control = dir.Write("KVUpdate7.inf", "[update]\n");
  ASSERT_EQ(RunCommand({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key.string()}).exit_code, 0);
  // Readable by others, so sign must refuse, name the remedy in its message and write no
  // signature. The same key passes below once its mode is 0600, which shows that the mode alone
  // was the reason.
  chmod(key.c_str(), 0644);
  CommandResult r = Run({"sign", key.string(), control.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("chmod 600"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(dir / "KVUpdate7.inf.sig"));

  chmod(key.c_str(), 0600);
  r = Run({"sign", key.string(), control.string()});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const std::string line = ReadFileBytes(dir / "KVUpdate7.inf.sig");
  // A signature that does not decode becomes an empty one, so the check fails as an expectation
  // and not by reading an absent value.
  EXPECT_TRUE(VerifyEd25519(*DecodeBase64(ReleasePublicKeyOf(key)), ReadFileBytes(control),
                            DecodeBase64(line.substr(0, line.size() - 1)).value_or("")));

  // Another kind of key is no release key.
  const fs::path rsa = dir / "rsa.pem";
  ASSERT_EQ(RunCommand({"openssl", "genpkey", "-algorithm", "rsa", "-pkeyopt", "rsa_keygen_bits:1024", "-out",
                        rsa.string()})
                .exit_code,
            0);
  // With the right mode the refusal can only come from the kind of key.
  chmod(rsa.c_str(), 0600);
  r = Run({"sign", rsa.string(), control.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("not an Ed25519 key"), std::string::npos) << r.output;
}

// What sign writes besides the signature, and resign renewing the expiry of
// a release exactly as it was signed, and nothing else.
TEST_F(KvReleaseProgram, SignDatesTheReleasesEndAndResignRenewsOnlyThat) {
  const fs::path key = dir / "release.key";
  ASSERT_EQ(Run({"keygen", key.string()}).exit_code, 0);
  // Names a channel but no product and no expiry: sign has to add the missing ones and keep the
  // one given.
  const fs::path control =
      dir.Write("rel/KVUpdate7.inf", "[update]\ndate=01/02/2025\nchannel=beta\n[files]\n");
  // Opens the file anew at each call, so it sees what the last command wrote. It needs an expires
  // value that can be parsed, as the result is used without a check.
  const auto expires = [&] {
    return *ParseUtcStamp(TControlFileIni::Open(control).ReadText("update", "expires"));
  };
  // Reads the control file and its signature afresh too, so it tells whether the two on disk
  // belong together at that moment.
  const auto signature_holds = [&] {
    const std::string line = ReadFileBytes(dir / "rel/KVUpdate7.inf.sig");
    return VerifyEd25519(*DecodeBase64(ReleasePublicKeyOf(key)), ReadFileBytes(control),
                         DecodeBase64(line.substr(0, line.size() - 1)).value_or(""));
  };

  TUtcSeconds before = UtcNow();
  CommandResult r = Run({"sign", key.string(), control.string()});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("KorvelTools7, channel beta, expires "), std::string::npos) << r.output;
  // The tool takes the time somewhere between `before` and now, so the expiry must lie 14 days
  // (1,209,600 seconds) after a moment in that span. An exact comparison would fail whenever a
  // second passes during the run.
  EXPECT_GE(expires(), before + 14 * 86400);
  EXPECT_LE(expires(), UtcNow() + 14 * 86400);
  const TControlFileIni first = TControlFileIni::Open(control);
  EXPECT_EQ(first.ReadText("update", "product"), "KorvelTools7");
  EXPECT_EQ(first.ReadText("update", "channel"), "beta");  // the publisher's own stays
  EXPECT_TRUE(signature_holds());

  const std::string signed_text = ReadFileBytes(control);
  before = UtcNow();
  // Given the folder here and the control file itself further down; resign takes both.
  r = Run({"resign", key.string(), (dir / "rel").string(), "--expires-in", "30"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_GE(expires(), before + 30 * 86400);
  EXPECT_TRUE(signature_holds());
  // Cuts from "expires=" up to the line's end and leaves the newline, so the two texts compare
  // equal only if everything around the date is the same. The word must occur in the text: without
  // it erase throws.
  const auto without_expiry = [](std::string text) {
    const size_t at = text.find("expires=");
    return text.erase(at, text.find('\n', at) - at);
  };
  EXPECT_EQ(without_expiry(ReadFileBytes(control)), without_expiry(signed_text));

  // A release changed after signing is not signed again by resign, nor by another key.
  const std::string resigned = ReadFileBytes(control), sig = ReadFileBytes(dir / "rel/KVUpdate7.inf.sig");
  const fs::path other = dir / "other.key";
  ASSERT_EQ(Run({"keygen", other.string()}).exit_code, 0);
  // The release itself is unchanged here and only the key differs, so the refusal comes from
  // checking the old signature before a new one is made.
  r = Run({"resign", other.string(), control.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("is not as this key signed it"), std::string::npos) << r.output;
  // Now the right key but a changed text: the section is added while the signature file stays as
  // it was. Neither file may be touched by the refused run.
  dir.Write("rel/KVUpdate7.inf", resigned + "[file1]\nurl=https://elsewhere/x.zip\n");
  r = Run({"resign", key.string(), control.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(ReadFileBytes(dir / "rel/KVUpdate7.inf.sig"), sig);
  EXPECT_EQ(ReadFileBytes(control), resigned + "[file1]\nurl=https://elsewhere/x.zip\n");

  // A release signed before releases named their product comes out of resign with the suite's.
  dir.Write("rel/KVUpdate7.inf", "[update]\ndate=01/02/2025\n");
  // Signed directly through the library, because the tool's sign would add the product and channel
  // this case must lack. The text has to be exactly the one written to the file above, or resign
  // would refuse it.
  dir.Write("rel/KVUpdate7.inf.sig", SignatureLine("[update]\ndate=01/02/2025\n", key));
  ASSERT_EQ(Run({"resign", key.string(), control.string()}).exit_code, 0);
  EXPECT_TRUE(signature_holds());
  const TControlFileIni old_style = TControlFileIni::Open(control);
  EXPECT_EQ(old_style.ReadText("update", "product"), "KorvelTools7");
  EXPECT_EQ(old_style.ReadText("update", "channel"), "stable");

  // Two numbers outside the accepted range and one that is no number. They count as a wrong
  // command line, hence 2 and not 1.
  for (const char* days : {"0", "367", "x"}) {
    r = Run({"sign", key.string(), control.string(), "--expires-in", days});
    EXPECT_EQ(r.exit_code, 2) << days;
  }
  // The product is not resign's to change, so the option is refused as wrong usage.
  EXPECT_EQ(Run({"resign", key.string(), control.string(), "--product", "Other"}).exit_code, 2);
}

// The tool's keys files are what the updater reads, signed one root at a
// time, and their version only goes up.
TEST_F(KvReleaseProgram, KeysFilesAreMadeAndSignedOneRootKeyAtATime) {
  // Each call writes the private key at the given path and the public one beside it with .pub
  // added; `keys make` gets the public ones, `keys sign` the private ones.
  for (const char* name : {"root1", "root2", "release"})
    ASSERT_EQ(Run({"keygen", (dir / name).string()}).exit_code, 0);
  const std::string pub = (dir / "release.pub").string(), folder = (dir / "www").string();
  fs::create_directories(dir / "www");
  // Kept as a list because it is run twice and then altered by position: element 4 is the version
  // and the last one the threshold.
  const std::vector<std::string> make = {"keys",
                                         "make",
                                         folder,
                                         "--version",
                                         "1",
                                         "--release",
                                         pub,
                                         "--root",
                                         (dir / "root1.pub").string(),
                                         "--root",
                                         (dir / "root2.pub").string(),
                                         "--threshold",
                                         "2"};
  CommandResult r = Run(make);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const std::string bytes = ReadFileBytes(dir / "www/KVUpdate7.keys");
  const std::optional<TKeysFile> keys = ParseKeysFile(bytes);
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->release_keys, std::vector<std::string>{*DecodeBase64(ReleasePublicKeyOf(dir / "release"))});
  EXPECT_EQ(keys->roots.threshold, 2);
  // No lifetime was given, so this is the tool's default, more than 364 days. A missing expiry
  // counts as 0 and fails.
  EXPECT_GT(keys->expires.value_or(0), UtcNow() + 364 * 86400);

  // The second root signs twice on purpose. Its signature must not be counted again, so the output
  // of the last round, which `r` still holds, says 2 and not 3.
  for (const char* root : {"root1", "root2", "root2"}) {
    r = Run({"keys", "sign", (dir / root).string(), folder});
    ASSERT_EQ(r.exit_code, 0) << r.output;
  }
  EXPECT_NE(r.output.find(": 2 signatures"), std::string::npos) << r.output;  // the second root once
  const std::string signatures = ReadFileBytes(dir / "www/KVUpdate7.keys.sig");
  // Both roots are needed to reach the threshold of 2 set above.
  EXPECT_TRUE(SignedByRoots(bytes, signatures, keys->roots));
  // Beside the current file and its signatures lies a copy of each under the version number, and
  // signing has to keep both pairs alike.
  EXPECT_EQ(ReadFileBytes(dir / "www/KVUpdate7.keys.1"), bytes);
  EXPECT_EQ(ReadFileBytes(dir / "www/KVUpdate7.keys.1.sig"), signatures);

  // The same version again is refused, and the signed file stays as it is.
  r = Run(make);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("has version 1 already"), std::string::npos) << r.output;
  EXPECT_EQ(ReadFileBytes(dir / "www/KVUpdate7.keys"), bytes);
  std::vector<std::string> three_of_two = make;
  // The version goes up to 2, so that the refusal is due to the threshold: 3 signatures cannot
  // come from two roots.
  three_of_two[4] = "2";
  three_of_two.back() = "3";
  EXPECT_EQ(Run(three_of_two).exit_code, 1);
  // Missing arguments end with 2, unlike the two refusals above, where the command line was
  // complete.
  EXPECT_EQ(Run({"keys", "make", folder, "--version", "2"}).exit_code, 2);
  EXPECT_EQ(Run({"keys", "sign", (dir / "root1").string()}).exit_code, 2);
}

TEST_F(KvReleaseProgram, RefusalsLeaveTheControlFileAsItWas) {
  const std::string text = "[files]\ncount=1\n[file1]\nurl=https://h/absent.zip\n";
  const fs::path control = dir.Write("rel/KVUpdate7.inf", text);
  // The named package does not exist. Hashing fails before anything is written, and the message
  // carries the program's name, the section and the file.
  const CommandResult r = Run({"hash", control.string(), (dir / "rel").string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("kvrelease: [file1]: absent.zip is not a readable file"), std::string::npos)
      << r.output;
  EXPECT_EQ(ReadFileBytes(control), text);

  // The control file is there and only the key is missing; no signature file may be left behind.
  const CommandResult no_key = Run({"sign", (dir / "none.key").string(), control.string()});
  EXPECT_EQ(no_key.exit_code, 1);
  EXPECT_NE(no_key.output.find("cannot open the private key"), std::string::npos) << no_key.output;
  EXPECT_FALSE(fs::exists(dir / "rel/KVUpdate7.inf.sig"));
}

TEST_F(KvReleaseProgram, Usage) {
  const CommandResult help = Run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* line :
       {"kvrelease make RELEASE_FOLDER --base-url URL [--descr TEXT]",
        "kvrelease check RELEASE_FOLDER [--base-url URL]", "kvrelease keygen PRIVATE_KEY",
        "kvrelease hash CONTROL_FILE RELEASE_FOLDER",
        "kvrelease sign PRIVATE_KEY CONTROL_FILE|RELEASE_FOLDER",
        "kvrelease resign PRIVATE_KEY CONTROL_FILE|RELEASE_FOLDER",
        "kvrelease publish RELEASE_FOLDER WEB_FOLDER [--keep DAYS]",
        "kvrelease verify URL [--account USER] [--ca-bundle FILE] [--key PUBLIC_KEY]", "release_key="})
    EXPECT_NE(help.output.find(line), std::string::npos) << line;
  // Covers missing and surplus arguments, an unknown option, an option without its value or of
  // another command (check with --descr), and a negative --keep. The test creates none of the
  // folders named, so 2 has to come from the arguments alone.
  for (const std::vector<std::string>& wrong :
       std::vector<std::vector<std::string>>{{},
                                             {"verify"},
                                             {"verify", "a", "b"},
                                             {"publish", "rel"},
                                             {"publish", "rel", "www", "--steps"},
                                             {"publish", "rel", "www", "--keep", "-1"},
                                             {"make", "rel"},
                                             {"make", "--base-url", "https://h/"},
                                             {"make", "a", "b", "--base-url", "https://h/"},
                                             {"make", "rel", "--base-url"},
                                             {"make", "rel", "--base-url", "https://h/", "--colour"},
                                             {"check"},
                                             {"check", "a", "b"},
                                             {"check", "rel", "--descr", "x"},
                                             {"keygen"},
                                             {"keygen", "a", "b"},
                                             {"hash", "x"},
                                             {"sign", "k"},
                                             {"resign", "k"}}) {
    const CommandResult r = Run(wrong);
    // The first case is an empty list, for which wrong[0] must not be read.
    EXPECT_EQ(r.exit_code, 2) << (wrong.empty() ? "" : wrong[0]);
    EXPECT_NE(r.output.find("usage: kvrelease"), std::string::npos);
  }
}

TEST_F(KvReleaseProgram, MakeSignAndCheckAFolderSayWhatTheyDidAndWhy) {
  // One program and one other file, which make packs into separate archives, "program" and "data".
  // Both contents have 7 bytes, the size the output names for each.
  dir.Write("rel/files/Korvel7.exe", "program");
  dir.Write("rel/files/README.TXT", "read me");
  const std::string rel = (dir / "rel").string();
  const CommandResult made =
      Run({"make", rel, "--base-url", "https://h/downloads/version7/", "--descr", "7.1"});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  // Matched as patterns because each archive name carries 16 hex digits that the test does not
  // fix.
  for (const char* line :
       {"korvel7-program-[0-9a-f]{16}\\.zip: Korvel7\\.exe \\(7 bytes\\)\n",
        "korvel7-data-[0-9a-f]{16}\\.zip: README\\.TXT \\(7 bytes\\)\n", "KVUpdate7\\.inf, dated "})
    EXPECT_TRUE(std::regex_search(made.output, std::regex(line))) << line << " in " << made.output;
  EXPECT_NE(ReadFileBytes(dir / "rel/KVUpdate7.inf").find("\ndescr=7.1\n"), std::string::npos);

  // sign takes the release folder for its control file too.
  const fs::path key = dir / "release.key";
  ASSERT_EQ(Run({"keygen", key.string()}).exit_code, 0);
  const CommandResult signed_ = Run({"sign", key.string(), rel});
  ASSERT_EQ(signed_.exit_code, 0) << signed_.output;
  const std::string line = ReadFileBytes(dir / "rel/KVUpdate7.inf.sig");
  EXPECT_TRUE(VerifyEd25519(*DecodeBase64(ReleasePublicKeyOf(key)), ReadFileBytes(dir / "rel/KVUpdate7.inf"),
                            DecodeBase64(line.substr(0, line.size() - 1)).value_or("")));

  // Nothing has changed since make and sign, so the folder has to pass; the damage comes only
  // after this.
  const CommandResult checked = Run({"check", rel});
  EXPECT_EQ(checked.exit_code, 0) << checked.output;
  EXPECT_NE(checked.output.find("KVUpdate7.inf: no problem found\n"), std::string::npos) << checked.output;
  // file2 is the data archive. Its name is taken from the address in the control file, since the
  // hex digits in it are not known beforehand.
  const std::string data =
      ServedName(TControlFileIni::Open(dir / "rel/KVUpdate7.inf").ReadText("file2", "url"));
  fs::remove(dir / "rel" / data);
  const CommandResult broken = Run({"check", rel, "--base-url", "https://h/downloads/version7/"});
  EXPECT_EQ(broken.exit_code, 1);
  // The whole output is compared, so the missing archive must be reported once and nothing else
  // along with it.
  EXPECT_EQ(broken.output, "[file2] url=https://h/downloads/version7/" + data + ": " + data +
                               " is not in the release folder\n1 problem found\n");

  // A single file of a kind that clients do not install stops the whole make, and the message
  // lists it with the reason.
  dir.Write("rel/files/setup.ini", "x");
  const CommandResult refused = Run({"make", rel, "--base-url", "https://h/"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(
      refused.output.find("kvrelease: the release would hold files that no client installs, so nothing was "
                          "written:\n  setup.ini: no client installs .ini files"),
      std::string::npos)
      << refused.output;
}

}  // namespace
