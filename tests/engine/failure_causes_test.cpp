// The causes that the reports of a failed transfer name, against real peers:
// each row of the cause table is met the way a user meets it, and the cause
// that a watch of the reports keeps is the row's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "engine/FailureCauses.h"
#include "tests/engine/ServedControlFile.h"
#include "tests/peers/FaultServer.h"
#include "tests/support/HostPath.h"
#include "tools/signing/ReleaseSigning.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kControlDoc = "causes/KVUpdate7.inf";

class FailureCauses : public ServedControlFile {
 protected:
  void SetUp() override {
    ServedControlFile::SetUp();
    engine.URL = nginx_->HttpsUrl(std::string("/") + kControlDoc);
    engine.OnStatus = [this](TUpdateEngine&, const std::string& text, int status, int error) {
      watch_.See(text, status, error);
    };
  }
  // Settings of the session take effect with a new one.
  void Reconnect() {
    engine.StopConnection();
    ASSERT_EQ(engine.StartConnection(), crConnected);
  }

  TFailureCauseWatch watch_;
};

TEST_F(FailureCauses, EachCauseIsNamedByTheReportsOfItsFailure) {
  const fs::path keys = dir / "keys";
  fs::create_directories(keys);
  const std::string key = MakeReleaseKeyPair(keys / "release.key");
  MakeReleaseKeyPair(keys / "other.key");
  const std::string control =
      "[update]\ndate=01/02/2025\n[files]\ncount=1\n[file1]\nurl=" + nginx_->HttpsUrl("/causes/tool.dll") +
      "\nsha256=" + std::string(64, 'a') + "\n";
  nginx_->WriteDoc(kControlDoc, control);
  nginx_->WriteDoc("causes/tool.dll", "a tool whose digest is not the one listed");
  FaultServer fault;
  ASSERT_TRUE(fault.Ok());
  const std::string closed = "https://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/KVUpdate7.inf";
  // A label longer than a name may have: refused by the resolver before any query is sent.
  const std::string unresolvable = "https://" + std::string(64, 'a') + ".test/KVUpdate7.inf";

  struct Case {
    TFailureCause cause;
    std::function<void()> set_up;
    bool files_too = false;  // the failure comes with the release's files
    bool under_wine = true;  // Wine's secure channel does not check a certificate's dates
  };
  const Case cases[] = {
      {TFailureCause::fcCannotConnect, [&] { engine.URL = closed; }},
      {TFailureCause::fcHostNotFound, [&] { engine.URL = unresolvable; }},
      {TFailureCause::fcTimedOut,
       [&] {
         engine.URL = fault.Url("/stall-head/5000");
         engine.ReceiveTimeOut = 300;
         Reconnect();
       }},
      {TFailureCause::fcCertificateExpired,
       [&] { engine.URL = nginx_->ExpiredHttpsUrl("/" + std::string(kControlDoc)); }, false, false},
      {TFailureCause::fcCertificateForOtherHost,
       [&] { engine.URL = nginx_->WrongNameHttpsUrl("/" + std::string(kControlDoc)); }},
      {TFailureCause::fcCertificateUnknownAuthority,
       [&] {
         engine.CABundle = nginx_->UnrelatedCaBundle().string();
         Reconnect();
       }},
      {TFailureCause::fcPasswordRefused,
       [&] {
         engine.URL = nginx_->HttpsUrl("/private/" + std::string(kControlDoc));
         engine.Authenticate = waNever;
         engine.UserID = nginx_->User();
         engine.Password = "not the password";
       }},
      {TFailureCause::fcSignatureMissing,
       [&] {
         engine.ReleasePublicKey = key;
         fs::remove(nginx_->DocRoot() / "causes/KVUpdate7.inf.sig");
       }},
      {TFailureCause::fcSignatureNotMatching,
       [&] {
         engine.ReleasePublicKey = key;
         nginx_->WriteDoc("causes/KVUpdate7.inf.sig", SignatureLine(control, keys / "other.key"));
       }},
      {TFailureCause::fcReleaseKeyUnreadable, [&] { engine.ReleasePublicKey = "not a key"; }},
      {TFailureCause::fcDamagedInTransit, [] {}, true},
  };
  std::set<TFailureCause> met;
  for (const Case& c : cases) {
    const TFailureCauseText& row = FailureCauseText(c.cause);
    SCOPED_TRACE(row.reason);
    met.insert(c.cause);
    if (UnderWine() && !c.under_wine) continue;
    Configure(engine);
    engine.Authenticate = waAuto;
    engine.UpdateUpdate = wuuSilent;
    engine.ReleasePublicKey.clear();
    engine.ReceiveTimeOut = 0;
    engine.URL = nginx_->HttpsUrl(std::string("/") + kControlDoc);
    c.set_up();
    watch_.Reset();
    engine.reports.clear();
    const int got = engine.GetControlFile();
    if (c.files_too) {
      ASSERT_EQ(got, cfAccepted);
      ASSERT_GT(engine.GetFileDetails(), 0);
      EXPECT_EQ(engine.GetFileUpdates(), srFailure);
    } else {
      EXPECT_NE(got, cfAccepted);
    }
    EXPECT_EQ(watch_.Cause(), c.cause) << testing::PrintToString(engine.reports);
    engine.StopConnection();
  }
  // Besides these, the file errors: the window's tests meet them on real file systems.
  met.insert({TFailureCause::fcDiskFull, TFailureCause::fcPermissionDenied});
  for (int n = int(TFailureCause::fcNone) + 1; n <= int(TFailureCause::fcDamagedInTransit); ++n)
    EXPECT_TRUE(met.count(TFailureCause(n)))
        << "no case for the row of " << FailureCauseText(TFailureCause(n)).reason;
}

// What a report names on its own, and what it takes from the one before.
TEST(FailureCauseWatch, AReportWithoutACauseTakesTheOneBeforeUntilTheNextDownload) {
  TFailureCauseWatch watch;
  EXPECT_EQ(watch.See("Download : https://h/KVUpdate7.inf", skProgress, 0), TFailureCause::fcNone);
  EXPECT_EQ(watch.See("System error : A connection with the server could not be established", skSystemError,
                      ieCannotConnect),
            TFailureCause::fcCannotConnect);
  EXPECT_EQ(watch.See("File not found : https://h/KVUpdate7.inf", skNotFound, ecFileNotFound),
            TFailureCause::fcCannotConnect);
  EXPECT_EQ(watch.See("Update control file not found", skNotFound, 0), TFailureCause::fcCannotConnect);
  EXPECT_EQ(watch.See("Download : https://h/KVUpdate7.inf", skProgress, 0), TFailureCause::fcNone);
  // A text that only looks like a report of the table names nothing.
  EXPECT_EQ(watch.See("System error : x", skNotFound, ieCannotConnect), TFailureCause::fcNone);
  EXPECT_EQ(watch.See("Http status : 404", skHttpStatus, 404), TFailureCause::fcNone);
  EXPECT_EQ(watch.See("Http status : 401", skHttpStatus, 401), TFailureCause::fcPasswordRefused);
  EXPECT_EQ(FailureCauseSentence(TFailureCause::fcNone), "");
  EXPECT_EQ(FailureCauseSentence(TFailureCause::fcCannotConnect),
            "Cannot connect to the update server: check the network connection.");
}

}  // namespace
