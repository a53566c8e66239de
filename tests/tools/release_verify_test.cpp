// kvrelease verify against nginx: a release made, signed and published by the
// tool, checked as a client fetches it, then changed on the server the ways
// that make clients refuse it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "engine/ControlFileIni.h"
#include "tests/peers/SharedPeers.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"
#include "tools/release/ReleaseMaking.h"
#include "tools/release/ReleasePublishing.h"
#include "tools/release/ReleaseVerifying.h"
#include "tools/release/ServedFiles.h"
#include "tools/signing/ReleaseSigning.h"

namespace fs = std::filesystem;
using ::testing::ContainsRegex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A row as "what file result", its size left out.
std::vector<std::string> Rows(const TVerification& v) {
  // With the name and verdict of a good package a row reads "[file1] korvel7-program-... ok".
  std::vector<std::string> rows;
  for (const TVerifiedFile& r : v.rows) rows.push_back(r.what + " " + r.name + " " + r.verdict);
  return rows;
}

// The nginx server and the key pair are set up once for the suite, while each SetUp makes, signs
// and publishes a release into a folder of its own. Tests then alter the published files through
// Change or directly under Web, and Verify fetches them over HTTPS with the server's account.
class VerifyTest : public TestWithNginx {
 public:
  // This hides the static function of the base class, so the base has to be called explicitly,
  // first here and last when tearing down.
  static void SetUpTestSuite() {
    TestWithNginx::SetUpTestSuite();
    keys_ = new TempDir;
    // The private key goes to a file for signing; the public one is returned as text for Verify to
    // pass on.
    public_key_ = MakeReleaseKeyPair(*keys_ / "release.key");
  }
  static void TearDownTestSuite() {
    delete keys_;
    TestWithNginx::TearDownTestSuite();
  }

  // A release made, signed and published into a folder of nginx's of its own.
  void SetUp() override {
    // A fatal failure in the base would otherwise only return from there, and the lines below
    // would go on without a working server.
    ASSERT_NO_FATAL_FAILURE(TestWithNginx::SetUp());
    // The counter is static and rises with each call, so a test that calls SetUp again also gets a
    // fresh folder.
    folder_ = "verify" + std::to_string(++releases_);
    dir.Write("rel/files/Korvel7.exe", "program");
    dir.Write("rel/files/README.TXT", "read me");
    dir.Write("rel/eula.txt", "Licence");
    // Url("") is the HTTPS address of the folder with its final slash, so the addresses in the
    // control file lead back to this server.
    MakeRelease(dir / "rel", {Url(""), "7.1"});
    SignControlFile(*keys_ / "release.key", dir / "rel/KVUpdate7.inf");
    fs::create_directories(Web());
    PublishRelease(dir / "rel", Web(), {}, std::chrono::system_clock::now());
  }

  fs::path Web() const { return nginx_->DocRoot() / folder_; }
  std::string Url(const std::string& name) const {
    return nginx_->HttpsUrl("/private/" + folder_ + "/" + name);
  }
  // Reads the published control file, so a change made to that file can alter what this returns.
  std::string Served(const std::string& section, const char* key = "url") const {
    return ServedName(TControlFileIni::Open(Web() / "KVUpdate7.inf").ReadText(section, key));
  }
  void Change(const std::string& name, const std::string& bytes) const {
    nginx_->WriteDoc(folder_ + "/" + name, bytes);
  }
  // Default arguments are evaluated at each call, after the suite has set the password and key.
  // They can name these members only because they are static.
  TVerification Verify(const std::string& password = nginx_->Password(),
                       const std::string& key = public_key_) const {
    return VerifyRelease({Url(""), nginx_->User(), password, nginx_->CaBundle().string(), key});
  }

  static inline TempDir* keys_ = nullptr;
  static inline std::string public_key_;
  static inline int releases_ = 0;
  TempDir dir;
  std::string folder_;
};

TEST_F(VerifyTest, APublishedReleaseMatchesInEveryFile) {
  const TVerification v = Verify();
  EXPECT_TRUE(v.ok);
  EXPECT_THAT(Rows(v), ElementsAre("control file KVUpdate7.inf ok", "signature KVUpdate7.inf.sig ok",
                                   "[file1] " + Served("file1") + " ok", "[file2] " + Served("file2") + " ok",
                                   "[eula] " + Served("eula", "file") + " ok"));
  ASSERT_EQ(v.rows.size(), 5u);
  // The text "Licence" has seven bytes.
  EXPECT_EQ(v.rows[4].size, "7");
}

// The rows are numbered 0 control file, 1 signature, 2 file1, 3 file2, 4 eula. Each case changes
// one thing on the server, and exactly the row it names must fail while the others still match.
TEST_F(VerifyTest, WhatAClientWouldRefuseIsNamedAndFailsTheVerification) {
  struct Case {
    const char* what;
    std::function<void(VerifyTest&)> changes;
    size_t row;  // the one that does not match
    const char* verdict;
  };
  // "LICENCE" has the seven bytes of "Licence", so only the digest differs, while "read me!" in
  // place of a whole package differs in both size and digest. A single line break added to the
  // control file is enough to make its signature wrong.
  const std::vector<Case> cases = {
      {"a package changed on the server", [](VerifyTest& t) { t.Change(t.Served("file2"), "read me!"); }, 3,
       "size differs from filesize=[0-9]+; sha256 [0-9a-f]{64} differs from the control file's [0-9a-f]{64}"},
      {"a text of the same size changed",
       [](VerifyTest& t) { t.Change(t.Served("eula", "file"), "LICENCE"); }, 4,
       "sha256 [0-9a-f]{64} differs from the control file's [0-9a-f]{64}"},
      {"a package gone", [](VerifyTest& t) { fs::remove(t.Web() / t.Served("file1")); }, 2,
       "not fetched: .*404.*"},
      {"the control file changed after it was signed",
       [](VerifyTest& t) { t.Change("KVUpdate7.inf", ReadFileBytes(t.Web() / "KVUpdate7.inf") + "\n"); }, 1,
       "refused: .*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A newly published release in a new folder, so the change of the case before does not carry
    // over.
    SetUp();
    c.changes(*this);
    const TVerification v = Verify();
    EXPECT_FALSE(v.ok);
    for (size_t i = 0; i < v.rows.size(); ++i) {
      // Checked in both directions: the changed row must fail, and no other row may.
      EXPECT_EQ(v.rows[i].ok, i != c.row) << v.rows[i].what << " " << v.rows[i].verdict;
      if (i == c.row) {
        // std::regex: GoogleTest's own on Windows knows no classes or counts.
        EXPECT_TRUE(std::regex_match(v.rows[i].verdict, std::regex(c.verdict))) << v.rows[i].verdict;
      }
    }
    // A refused signature is the end: nothing of the release is believed.
    EXPECT_EQ(v.rows.size(), c.row == 1 ? 2u : 5u);
  }
}

TEST_F(VerifyTest, AWrongPasswordFetchesNothingAndNoKeyChecksNoSignature) {
  const TVerification refused = Verify("wrong");
  EXPECT_FALSE(refused.ok);
  // Without the control file nothing else is known to fetch, so its row is the only one.
  ASSERT_EQ(refused.rows.size(), 1u);
  EXPECT_EQ(refused.rows[0].what, "control file");
  EXPECT_THAT(refused.rows[0].verdict, HasSubstr("not fetched"));

  // An empty key still gives a row for the signature, which says that it was not checked and does
  // not fail the verification.
  const TVerification unchecked = Verify(nginx_->Password(), "");
  EXPECT_TRUE(unchecked.ok);
  EXPECT_EQ(Rows(unchecked)[1], "signature KVUpdate7.inf.sig not checked: no release key given (--key)");
}

#ifdef KV_RELEASE_TOOL
TEST_F(VerifyTest, TheProgramTakesThePasswordFromTheEnvironmentAndNeverShowsIt) {
  // The password is left out of the arguments and reaches the program through the environment
  // alone. The key may be the path of the .pub file or the key text itself, and the calls below
  // use both.
  const auto run = [&](const std::string& key) {
    return RunCommand({KV_RELEASE_TOOL, "verify", Url(""), "--account", nginx_->User(), "--ca-bundle",
                       nginx_->CaBundle().string(), "--key", key});
  };
  {
    // Lives until the end of this block, so the wrong password set further down does not overlap
    // with it.
    const ScopedEnv password("KVRELEASE_PASSWORD", nginx_->Password());
    const CommandResult r = run((*keys_ / "release.key.pub").string());
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_THAT(r.output, ContainsRegex("\n\\[file2\\] +" + Served("file2") + " +[0-9]+  ok\n")) << r.output;
    EXPECT_THAT(r.output, HasSubstr("\neverything matches\n"));
    EXPECT_THAT(r.output, Not(HasSubstr(nginx_->Password())));

    // One changed package among the five rows gives "1 of 5" and exit code 1.
    Change(Served("file2"), "read me!");
    const CommandResult changed = run(public_key_);
    EXPECT_EQ(changed.exit_code, 1) << changed.output;
    EXPECT_THAT(changed.output, HasSubstr("\n1 of 5 do not match\n"));

    // A text that is neither a key nor a key file is reported by the name of the option.
    const CommandResult bad_key = run("bm90IGEga2V5");
    EXPECT_EQ(bad_key.exit_code, 1);
    EXPECT_THAT(bad_key.output, HasSubstr("--key is no release key"));
  }
  const ScopedEnv password("KVRELEASE_PASSWORD", "wrong password");
  const CommandResult refused = run(public_key_);
  EXPECT_EQ(refused.exit_code, 1);
  // The password must stay out of the output of a failed login as well, where an error message
  // might repeat it.
  EXPECT_THAT(refused.output, Not(HasSubstr("wrong password")));
}
#endif

}  // namespace
