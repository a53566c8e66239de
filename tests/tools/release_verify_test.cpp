// kvrelease verify against nginx: a release made, signed and published by the
// tool, checked as a client fetches it, then changed on the server the ways
// that make clients refuse it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/ControlFileIni.h"
#include "tests/peers/SharedPeers.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"
#include "tools/release/ReleaseMaking.h"
#include "tools/release/ReleasePublishing.h"
#include "tools/release/ServedFiles.h"
#include "tools/signing/ReleaseSigning.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class VerifyTest : public TestWithNginx {
 public:
  static void SetUpTestSuite() {
    TestWithNginx::SetUpTestSuite();
    keys_ = new TempDir;
    public_key_ = MakeReleaseKeyPair(*keys_ / "release.key");
  }
  static void TearDownTestSuite() {
    delete keys_;
    TestWithNginx::TearDownTestSuite();
  }

  // A release made, signed and published into a folder of nginx's of its own.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TestWithNginx::SetUp());
    folder_ = "verify" + std::to_string(++releases_);
    dir.Write("rel/files/Korvel7.exe", "program");
    dir.Write("rel/files/README.TXT", "read me");
    dir.Write("rel/eula.txt", "Licence");
    MakeRelease(dir / "rel", {Url(""), "7.1"});
    SignControlFile(*keys_ / "release.key", dir / "rel/KVUpdate7.inf");
    fs::create_directories(Web());
    PublishRelease(dir / "rel", Web(), {}, std::chrono::system_clock::now());
  }

  fs::path Web() const { return nginx_->DocRoot() / folder_; }
  std::string Url(const std::string& name) const {
    return nginx_->HttpsUrl("/private/" + folder_ + "/" + name);
  }
  std::string Served(const std::string& section, const char* key = "url") const {
    return ServedName(TControlFileIni::Open(Web() / "KVUpdate7.inf").ReadText(section, key));
  }
  CommandResult Verify(const std::string& key = (*keys_ / "release.key.pub").string()) const {
    return RunCommand({KV_RELEASE_TOOL, "verify", Url(""), "--account", nginx_->User(), "--ca-bundle",
                       nginx_->CaBundle().string(), "--key", key});
  }
  void Change(const std::string& name, const std::string& bytes) const {
    nginx_->WriteDoc(folder_ + "/" + name, bytes);
  }

  static inline TempDir* keys_ = nullptr;
  static inline std::string public_key_;
  static inline int releases_ = 0;
  TempDir dir;
  std::string folder_;
};

TEST_F(VerifyTest, APublishedReleaseMatchesInEveryFile) {
  const ScopedEnv password("KVRELEASE_PASSWORD", nginx_->Password());
  const CommandResult r = Verify();
  EXPECT_EQ(r.exit_code, 0) << r.output;
  for (const std::string& row : std::vector<std::string>{
           "control file +KVUpdate7\\.inf +[0-9]+  ok", "signature +KVUpdate7\\.inf\\.sig +  ok",
           "\\[file1\\] +" + Served("file1") + " +[0-9]+  ok",
           "\\[file2\\] +" + Served("file2") + " +[0-9]+  ok",
           "\\[eula\\] +" + Served("eula", "file") + " +7  ok", "everything matches"})
    EXPECT_THAT(r.output, testing::ContainsRegex("(^|\n)" + row + "\n")) << r.output;
  EXPECT_THAT(r.output, Not(HasSubstr(nginx_->Password())));
}

TEST_F(VerifyTest, WhatAClientWouldRefuseIsNamedAndFailsTheVerification) {
  struct Case {
    const char* what;
    std::function<void(VerifyTest&)> changes;
    std::function<std::string(VerifyTest&)> row;
  };
  const std::vector<Case> cases = {
      {"a package changed on the server", [](VerifyTest& t) { t.Change(t.Served("file2"), "read me!"); },
       [](VerifyTest& t) {
         return "\\[file2\\] +" + t.Served("file2") +
                " +8  size differs from filesize=[0-9]+; sha256 [0-9a-f]{64} "
                "differs from the control file's [0-9a-f]{64}";
       }},
      {"a text of the same size changed",
       [](VerifyTest& t) { t.Change(t.Served("eula", "file"), "LICENCE"); },
       [](VerifyTest& t) {
         return "\\[eula\\] +" + t.Served("eula", "file") +
                " +7  sha256 [0-9a-f]{64} differs from the control file.s [0-9a-f]{64}";
       }},
      {"a package gone", [](VerifyTest& t) { fs::remove(t.Web() / t.Served("file1")); },
       [](VerifyTest& t) { return "\\[file1\\] +" + t.Served("file1") + " +  not fetched: .*404"; }},
      {"the control file changed after it was signed",
       [](VerifyTest& t) { t.Change("KVUpdate7.inf", ReadFileBytes(t.Web() / "KVUpdate7.inf") + "\n"); },
       [](VerifyTest&) { return std::string("signature +KVUpdate7\\.inf\\.sig +  refused: .*"); }},
  };
  const ScopedEnv password("KVRELEASE_PASSWORD", nginx_->Password());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.changes(*this);
    const CommandResult r = Verify();
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_THAT(r.output, testing::ContainsRegex("(^|\n)" + c.row(*this) + "\n")) << r.output;
    EXPECT_THAT(r.output, testing::ContainsRegex("\n1 of [0-9]+ do not match\n$")) << r.output;
  }
}

TEST_F(VerifyTest, AWrongPasswordOrNoKeyIsSaid) {
  {
    const ScopedEnv password("KVRELEASE_PASSWORD", "wrong");
    const CommandResult r = Verify();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.output, HasSubstr("control file  KVUpdate7.inf"));
    EXPECT_THAT(r.output, HasSubstr("not fetched"));
    EXPECT_THAT(r.output, Not(HasSubstr("wrong")));
  }
  const ScopedEnv password("KVRELEASE_PASSWORD", nginx_->Password());
  const CommandResult no_key = RunCommand({KV_RELEASE_TOOL, "verify", Url("KVUpdate7.inf"), "--account",
                                           nginx_->User(), "--ca-bundle", nginx_->CaBundle().string()});
  EXPECT_EQ(no_key.exit_code, 0) << no_key.output;
  EXPECT_THAT(no_key.output, HasSubstr("not checked: no release key given (--key)"));
  const CommandResult bad_key = Verify("bm90IGEga2V5");
  EXPECT_EQ(bad_key.exit_code, 1);
  EXPECT_THAT(bad_key.output, HasSubstr("--key is no release key"));
}

}  // namespace
