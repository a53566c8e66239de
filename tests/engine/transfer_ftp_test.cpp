// FTPConnect and URLGetFile over FTP against pyftpdlib on 127.0.0.1.
#include <gtest/gtest.h>

#include "platform/AsciiText.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/peers/FtpServer.h"

namespace {

// Runs FTP transfers of a recording engine against a live loopback server and compares the exact
// reports, progress and files that result. SetUp points the engine at the server with a valid
// account; a test then adjusts settings or server files, calls Connect and fetches through Get.
// Connect drops the reports made while connecting, so a test's expected list starts with its first
// transfer's 915.
class FtpTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // server.
    ASSERT_TRUE(ftp_.Ok());
    folders_.Configure(engine_);
    engine_.UpdateType = ftpUpdate;
    engine_.URL = "ftp://127.0.0.1/KVUpdate7.inf";
    engine_.Host = "127.0.0.1";
    // The test addresses carry no port: transfers run on the connection FTPConnect opened with
    // this setting.
    engine_.Port = ftp_.Port();
    engine_.FTPPassive = true;
    engine_.UserID = ftp_.User();
    engine_.Password = ftp_.Password();
  }

  // An ASSERT here leaves only this helper, not the calling test, so a failed log-on is followed
  // by failures of the later checks as well.
  void Connect() {
    ASSERT_EQ(engine_.StartConnection(), crConnected);
    ASSERT_EQ(engine_.FTPConnect(), 0);
    engine_.reports.clear();
  }
  // The handle is read anew at each call, so Get follows a reconnect and passes an empty handle
  // after a refused log-on.
  bool Get(const std::string& url) {
    return engine_.URLGetFile(engine_.HintConnect(), url, folders_.OutFolder(), false);
  }
  std::string Out(const std::string& name) const { return (folders_.Out() / name).string(); }

  // Members are destroyed in reverse order: the engine goes first, while its server and folders
  // still exist.
  FtpServer ftp_;
  TransferFolders folders_;
  TRecordingEngine engine_;
};

// The listed size is the progress size; only the last part of the address
// counts, in the folder FTPDirectory entered once for the connection.
TEST_F(FtpTransfer, ListedSizeAndTheWorkingFolderSetOncePerConnection) {
  const std::string data = PatternBytes(10000);
  ftp_.WriteFile("pub/sub/a.bin", data);
  ftp_.WriteFile("pub/sub/b.bin", "bee");
  // A decoy: if the folder were not entered, this file would be fetched under the same name and
  // the comparison with data would fail.
  ftp_.WriteFile("a.bin", "the root's a.bin");
  engine_.FTPDirectory = "pub\\sub";
  Connect();
  EXPECT_TRUE(Get("ftp://127.0.0.1/elsewhere/deeper/a.bin"));
  EXPECT_TRUE(Get("ftp://127.0.0.1/b.bin"));
  EXPECT_EQ(ReadFileBytes(Out("a.bin")), data);
  EXPECT_EQ(ReadFileBytes(Out("b.bin")), "bee");
  // 974 stands after the first 915, so the folder is entered by the first transfer and not while
  // connecting. The backslash of the setting has become a slash.
  EXPECT_EQ(engine_.reports, (std::vector<TReport>{{915, "ftp://127.0.0.1/elsewhere/deeper/a.bin", 3, 0},
                                                   {974, "pub/sub", 3, 0},
                                                   {915, "ftp://127.0.0.1/b.bin", 3, 0}}));
  const std::string a = Out("a.bin");
  // 10000 bytes make two blocks of 4096 and a rest of 1808; the empty read at the end reports
  // 10000 once more. Entries for b.bin follow and are left out.
  EXPECT_EQ(
      std::vector<Progress>(engine_.progress.begin(), engine_.progress.begin() + 4),
      (std::vector<Progress>{{a, 4096, 10000}, {a, 8192, 10000}, {a, 10000, 10000}, {a, 10000, 10000}}));
  EXPECT_EQ(engine_.downloaded, (std::vector<std::string>{a, Out("b.bin")}));

  // A new connection enters the folder again.
  engine_.StopConnection();
  // Connect also clears the reports of the closing above, which leaves just 915 and 974 to expect.
  Connect();
  EXPECT_TRUE(Get("ftp://127.0.0.1/b.bin"));
  EXPECT_EQ(engine_.ReportIds(), (std::vector<int>{915, 974}));
}

// A listed size beyond the transfer's bound refuses the file before a block of it is read.
TEST_F(FtpTransfer, FileListedBeyondItsBoundIsRefused) {
  // One byte over the bound and exactly on it: 1025 is refused, 1024 passes, so the bound is
  // inclusive.
  ftp_.WriteFile("long.sig", std::string(1025, 's'));
  ftp_.WriteFile("full.sig", std::string(1024, 's'));
  Connect();
  const TTransferBound bound{1024, "signature"};
  const std::string url = "ftp://127.0.0.1/long.sig";
  EXPECT_FALSE(engine_.URLGetFile(engine_.HintConnect(), url, folders_.OutFolder(), false, bound));
  EXPECT_EQ(engine_.reports, (std::vector<TReport>{{915, url, 3, 0},
                                                   {997, url + " (signature, at most 1024 bytes)", 20, 12}}));
  EXPECT_TRUE(engine_.progress.empty());
  EXPECT_TRUE(folders_.TempFiles().empty());
  // The same connection is used again, so a refusal must leave it fit for the next file.
  EXPECT_TRUE(engine_.URLGetFile(engine_.HintConnect(), "ftp://127.0.0.1/full.sig", folders_.OutFolder(),
                                 false, bound));
  EXPECT_EQ(ReadFileBytes(Out("full.sig")), std::string(1024, 's'));
}

TEST_F(FtpTransfer, FolderThatCannotBeEnteredIsReportedAndTheTransferGoesOn) {
  ftp_.WriteFile("root.bin", "at the root");
  engine_.FTPDirectory = "no/such/folder";
  Connect();
  EXPECT_TRUE(Get("ftp://127.0.0.1/root.bin"));
  // 975 follows the attempt reported by 974, yet the result stays true: the session remains in its
  // log-on folder, where root.bin lies.
  EXPECT_EQ(engine_.reports, (std::vector<TReport>{{915, "ftp://127.0.0.1/root.bin", 3, 0},
                                                   {974, "no/such/folder", 3, 0},
                                                   {975, "no/such/folder", 3, 8}}));
  EXPECT_EQ(ReadFileBytes(Out("root.bin")), "at the root");
}

TEST_F(FtpTransfer, MissingFileIsReportedWithTheServersAnswer) {
  Connect();
  const std::string url = "ftp://127.0.0.1/dir/missing.bin";
  EXPECT_FALSE(Get(url));
  ASSERT_EQ(engine_.ReportIds(), (std::vector<int>{915, 976, 917}));
  EXPECT_EQ(engine_.reports[1].status, 1);
  EXPECT_EQ(engine_.reports[1].err, 12003);
  // Only the reply code is looked for, as the wording around it is the server's.
  EXPECT_NE(engine_.reports[1].param.find("550"), std::string::npos) << engine_.reports[1].param;
  EXPECT_EQ(engine_.reports[2], (TReport{917, url, 2, 1}));
  EXPECT_TRUE(folders_.TempFiles().empty());
}

TEST_F(FtpTransfer, AddressWithoutAFileNameIsNotFound) {
  // The folder exists and has contents, so the refusal comes from the empty last part of the
  // address and not from a missing path.
  ftp_.WriteFile("dir/inside.bin", "listed");
  Connect();
  const std::string url = "ftp://127.0.0.1/dir/";
  EXPECT_FALSE(Get(url));
  // Refused before the server is asked.
  ASSERT_EQ(engine_.ReportIds(), (std::vector<int>{915, 917}));
  EXPECT_EQ(engine_.reports[1], (TReport{917, url, 2, 1}));
  EXPECT_TRUE(engine_.progress.empty());
  EXPECT_TRUE(engine_.downloaded.empty());
  EXPECT_TRUE(folders_.TempFiles().empty());
}

TEST_F(FtpTransfer, EmptyPasswordLogsOnAnonymously) {
  ftp_.WriteFile("open.bin", "for all");
  struct Case {
    std::string user, password, logged_on_as;
  };
  for (const Case& c : std::vector<Case>{{ftp_.User(), "", "anonymous"},
                                         {"", ftp_.Password(), "anonymous"},
                                         {ftp_.User(), ftp_.Password(), ftp_.User()}}) {
    SCOPED_TRACE(c.user + "/" + c.password);
    // The account is changed while disconnected, because it is FTPConnect that logs on with it.
    engine_.UserID = c.user;
    engine_.Password = c.password;
    std::filesystem::remove(Out("open.bin"));
    Connect();
    EXPECT_TRUE(Get("ftp://127.0.0.1/open.bin"));
    engine_.StopConnection();
    EXPECT_NE(ftp_.LogText().find("USER '" + c.logged_on_as + "' logged in"), std::string::npos);
  }
  // First and last match coincide, so the account logged on exactly once, in the third case; the
  // check in the loop has already shown that the line exists.
  EXPECT_EQ(ftp_.LogText().find("USER '" + ftp_.User() + "' logged in"),
            ftp_.LogText().rfind("USER '" + ftp_.User() + "' logged in"));
}

TEST_F(FtpTransfer, ConnectReportsTheHostAndFailsOnAWrongAccount) {
  ASSERT_EQ(engine_.StartConnection(), crConnected);
  engine_.reports.clear();
  // Set after StartConnection and still refused: the account is first used by FTPConnect.
  engine_.Password = "wrong";
  EXPECT_EQ(engine_.FTPConnect(), -1);
  // FTPConnect itself reports only the host; the server's 530 becomes a 976 when Error is called.
  EXPECT_EQ(engine_.reports, (std::vector<TReport>{{923, "127.0.0.1", 3, 0}}));
  EXPECT_FALSE(engine_.HintConnect());
  engine_.Error();
  ASSERT_EQ(engine_.ReportIds(), (std::vector<int>{923, 976}));
  EXPECT_EQ(engine_.reports[1].err, 12003);
  EXPECT_NE(engine_.reports[1].param.find("530"), std::string::npos) << engine_.reports[1].param;
  // Nothing to transfer on: the request is not made.
  engine_.reports.clear();
  EXPECT_FALSE(Get("ftp://127.0.0.1/any.bin"));
  EXPECT_EQ(engine_.ReportIds(), (std::vector<int>{915, 976, 917}));
}

// A server that answers a refused log-on with the password it was sent (in
// lower case, as this one does): neither the log nor the error box shows it,
// whatever its length. A short one cannot be masked inside words, so the
// reply goes; a long one is masked wherever it stands.
TEST(FtpRefusal, EchoedPasswordReachesNeitherTheLogNorTheErrorBox) {
  FtpServer echoing(FtpServer::Refusal::kEchoesPassword);
  ASSERT_TRUE(echoing.Ok());
  const std::string withheld = "530 (server reply withheld: contains password)";
  // Passwords of one to three characters withhold the whole reply, the ten-character one becomes
  // ***. Mixed case against the lower-case echo shows that matching ignores case.
  struct Case {
    std::string password, shown;
  } cases[] = {
      {"x", withheld},
      {"Xy", withheld},
      {"abc", withheld},
      {"Wrong-Pass", "530 Login incorrect for password ***"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    // New folders for each case give each password a log of its own.
    TransferFolders folders;
    TRecordingEngine engine;
    folders.Configure(engine);
    engine.Logging = true;
    engine.UpdateType = ftpUpdate;
    engine.URL = "ftp://127.0.0.1/KVUpdate7.inf";
    engine.Host = "127.0.0.1";
    engine.Port = echoing.Port();
    engine.FTPPassive = true;
    engine.UserID = echoing.User();
    engine.Password = c.password;
    ASSERT_EQ(engine.StartConnection(), crConnected);
    ASSERT_EQ(engine.FTPConnect(), -1);
    engine.Error();
    engine.StopConnection();

    // Without this count the loop below would pass even if no box had been shown.
    ASSERT_EQ(engine.Count("ShowError"), 1);
    for (const auto& call : engine.ui.Calls()) {
      if (call.step == "ShowError") {
        EXPECT_EQ(call.args[0], c.shown);
      }
    }
    const std::string log = ReadFileBytes(folders.Log());
    EXPECT_NE(log.find("] System error : " + c.shown + " (Status:1) (Error:12003)"), std::string::npos)
        << log;
    // A short password such as "x" can occur in ordinary log words, so a search would fail without
    // any leak; the exact text above covers those cases.
    if (c.password.size() >= 4) {
      EXPECT_EQ(ToLowerAscii(log).find(ToLowerAscii(c.password)), std::string::npos) << log;
    }
  }
}

TEST_F(FtpTransfer, ActiveModeAndClosingReports) {
  ftp_.WriteFile("active.bin", "active");
  // In active mode the server opens the data connection back to the client, so this takes another
  // path than the passive tests.
  engine_.FTPPassive = false;
  Connect();
  EXPECT_TRUE(Get("ftp://127.0.0.1/active.bin"));
  EXPECT_EQ(ReadFileBytes(Out("active.bin")), "active");
  // Drops the transfer's 915, so that only the closing reports are compared.
  engine_.reports.clear();
  EXPECT_EQ(engine_.StopConnection(), 0);
  EXPECT_EQ(engine_.ReportIds(), (std::vector<int>{954, 949, 949}));
  EXPECT_FALSE(engine_.HintConnect());
  EXPECT_FALSE(engine_.InProgress());
}

}  // namespace
