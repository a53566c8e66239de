// URLGetFile over HTTP and HTTPS against nginx on 127.0.0.1 (Basic
// authentication, a test CA) and a Python server for the faults nginx will not
// produce.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "engine/cabinet/SzddEncoder.h"
#include "platform/WriteBehind.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/peers/SharedPeers.h"
#include "tests/support/Subprocess.h"

namespace {

// Downloads from two local servers and checks the return value, reports, progress, target file and
// temporary folder after each kind of answer. The servers are started once and shared by the tests
// of the fixture, while folders and engine are new for each test. A test sets the engine's fields,
// calls Start to open the session and drop its reports, then calls Get or URLGetFile. Data is
// collected in the temporary folder and moved to the target at the end, which is why failures are
// judged by the old target and by leftover temporary files.
std::string FaultPattern(size_t n) {
  std::string s(n, '\0');
  // The period of 251 does not divide the block size: byte 4096 is 4096 % 251 = 80, not 0, so a
  // repeated or dropped block changes the contents. The bytes must equal those the fault server
  // sends.
  for (size_t i = 0; i < n; ++i) s[i] = char(i % 251);
  return s;
}

class HttpTransfer : public TestWithNginxAndFaults {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TestWithNginxAndFaults::SetUp());
    folders_.Configure(engine_);
    engine_.URL = nginx_->HttpsUrl("/KVUpdate7.inf");
    engine_.CABundle = nginx_->CaBundle().string();
  }

  void Start() {
    ASSERT_EQ(engine_.StartConnection(), crConnected);
    engine_.reports.clear();
  }
  bool Get(const std::string& url) {
    return engine_.URLGetFile(engine_.HintConnect(), url, folders_.OutFolder(), false);
  }
  std::string Out(const std::string& name) const { return (folders_.Out() / name).string(); }

  TransferFolders folders_;
  TRecordingEngine engine_;
};

TEST_F(HttpTransfer, DownloadsInFullBlocksWithProgressOnTheLocalTarget) {
  const std::string data = PatternBytes(10000);
  nginx_->WriteDoc("blocks.bin", data);
  Start();
  for (bool https : {false, true}) {
    SCOPED_TRACE(https ? "https" : "http");
    engine_.progress.clear();
    engine_.downloaded.clear();
    engine_.reports.clear();
    engine_.ui.ClearCalls();
    const std::string url = https ? nginx_->HttpsUrl("/blocks.bin") : nginx_->HttpUrl("/blocks.bin");
    EXPECT_TRUE(Get(url));
    const std::string target = Out("blocks.bin");
    EXPECT_EQ(ReadFileBytes(target), data);
    EXPECT_EQ(
        engine_.progress,
        (std::vector<Progress>{
            {target, 4096, 10000}, {target, 8192, 10000}, {target, 10000, 10000}, {target, 10000, 10000}}));
    EXPECT_EQ(engine_.reports, (std::vector<TReport>{{915, url, 3, 0}}));
    EXPECT_EQ(engine_.downloaded, std::vector<std::string>{target});
    EXPECT_EQ(engine_.Count("PumpMessages"), 4);  // once per block, the empty read included
    EXPECT_TRUE(folders_.TempFiles().empty());
  }
  EXPECT_EQ(engine_.cancel_checks, 8);
}

// Larger than the parts that go to disk while the file is written, and not a
// multiple of them: the file arrives whole, byte for byte.
TEST_F(HttpTransfer, LargeFileArrivesWhole) {
  // Five whole parts and a rest of 12345 bytes, so both the full parts and the unfinished last one
  // have to reach the disk.
  const std::string data = PatternBytes(5 * size_t(TWriteBehind::kPartSize) + 12345, 11);
  nginx_->WriteDoc("large.bin", data);
  Start();
  EXPECT_TRUE(Get(nginx_->HttpsUrl("/large.bin")));
  // Compared inside EXPECT_TRUE so that a failure does not print both contents.
  EXPECT_TRUE(ReadFileBytes(Out("large.bin")) == data);
  EXPECT_EQ(engine_.progress.back(), (Progress{Out("large.bin"), int(data.size()), int(data.size())}));
  EXPECT_TRUE(folders_.TempFiles().empty());
}

TEST_F(HttpTransfer, EmptyFileIsPutInPlaceButDoesNotCountAsArrived) {
  nginx_->WriteDoc("empty.txt", "");
  folders_.dir.Write("out/empty.txt", "old contents");
  Start();
  // False here does not mean that the target was left alone: the old contents are gone and the
  // file is listed as downloaded. A caller that treats false as "nothing changed" would be wrong
  // for an empty file.
  EXPECT_FALSE(Get(nginx_->HttpsUrl("/empty.txt")));
  EXPECT_EQ(engine_.progress, (std::vector<Progress>{{Out("empty.txt"), 0, 0}}));
  EXPECT_EQ(ReadFileBytes(Out("empty.txt")), "");
  EXPECT_EQ(engine_.downloaded, std::vector<std::string>{Out("empty.txt")});
  EXPECT_TRUE(folders_.TempFiles().empty());
}

TEST_F(HttpTransfer, AnswerWithoutContentLengthHasNoSizeAndNoLengthTest) {
  const std::string data = PatternBytes(9000, 3);
  nginx_->WriteDoc("plain.bin", data);
  Start();
  // The file is the one written as plain.bin; the target takes only the last part of the address,
  // so the extra folder does not show in its name.
  EXPECT_TRUE(Get(nginx_->HttpsUrl("/chunked/plain.bin")));
  EXPECT_EQ(ReadFileBytes(Out("plain.bin")), data);
  // Without entries the loop below would pass unseen and back() would be undefined.
  ASSERT_FALSE(engine_.progress.empty());
  for (const Progress& p : engine_.progress) EXPECT_EQ(p.size, 0);
  EXPECT_EQ(engine_.progress.back().pos, 9000);
  // No 908, the report of a length that does not match: with no announced length there is nothing
  // to compare 9000 bytes with.
  EXPECT_EQ(engine_.ReportIds(), std::vector<int>{915});
}

TEST_F(HttpTransfer, StatusOfThreeHundredOrMoreIsReportedWithItsNumber) {
  folders_.dir.Write("out/missing.bin", "old");
  Start();
  struct Case {
    std::string url;
    int status;
  };
  for (const Case& c : std::vector<Case>{{nginx_->HttpsUrl("/missing.bin"), 404},
                                         {faults_->Url("/status/500/missing.bin"), 500},
                                         {faults_->Url("/status/301/missing.bin"), 301}}) {
    SCOPED_TRACE(c.url);
    engine_.reports.clear();
    EXPECT_FALSE(Get(c.url));
    EXPECT_EQ(engine_.reports,
              (std::vector<TReport>{{915, c.url, 3, 0}, {916, std::to_string(c.status), 6, c.status}}));
    EXPECT_EQ(ReadFileBytes(Out("missing.bin")), "old");
    EXPECT_TRUE(folders_.TempFiles().empty());
  }
  EXPECT_TRUE(engine_.progress.empty());
  EXPECT_TRUE(engine_.downloaded.empty());
}

// 401 under each mode: the dialog comes when the mode asks for it, and under
// waAuto again after every refusal until the server accepts, the user cancels
// or three answers in a row were refused.
TEST_F(HttpTransfer, AuthenticationModesAndTheLoginDialog) {
  nginx_->WriteDoc("secret.bin", "members only");
  const std::string user = nginx_->User(), good = nginx_->Password();
  struct Login {
    bool ok;
    std::string user, password;
  };
  struct Case {
    const char* name;
    TUpdateAuthentication mode;
    std::string user, password;  // set before the transfer
    std::vector<Login> logins;   // the dialog's answers in turn
    bool result;
    int dialogs;
    int last_report;
  };
  const std::vector<Case> cases = {
      {"never, no account", waNever, "", "", {}, false, 0, 916},
      {"never, account set", waNever, user, good, {}, true, 0, 915},
      {"never, wrong account", waNever, user, "wrong", {}, false, 0, 916},
      {"always, account set", waAlways, user, good, {}, true, 0, 915},
      {"always, asks", waAlways, "", "", {{true, user, good}}, true, 1, 915},
      {"always, asks when the password is missing", waAlways, user, "", {{true, user, good}}, true, 1, 915},
      {"always, cancelled", waAlways, "", "", {{false, "", ""}}, false, 1, 956},
      {"always, asks once only", waAlways, "", "", {{true, user, "wrong"}}, false, 1, 916},
      {"auto, until accepted",
       waAuto,
       "",
       "",
       {{true, "x", "y"}, {true, user, "wrong"}, {true, user, good}},
       true,
       3,
       915},
      {"auto, until cancelled", waAuto, "", "", {{true, user, "wrong"}, {false, "", ""}}, false, 2, 956},
      {"auto, account accepted at once", waAuto, user, good, {}, true, 0, 915},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Out("secret.bin"));
    engine_.reports.clear();
    engine_.ui.ClearCalls();
    engine_.Authenticate = c.mode;
    engine_.UserID = c.user;
    engine_.Password = c.password;
    for (const Login& l : c.logins) engine_.ui.Script("ShowLogin", {l.ok, l.user, l.password});
    const std::string url = nginx_->HttpsUrl("/private/secret.bin");
    EXPECT_EQ(Get(url), c.result);
    EXPECT_EQ(engine_.Count("ShowLogin"), c.dialogs);
    ASSERT_FALSE(engine_.reports.empty());
    EXPECT_EQ(engine_.reports.back().id, c.last_report);
    if (c.last_report == 916) {
      EXPECT_EQ(engine_.reports.back(), (TReport{916, "401", 6, 401}));
    }
    if (c.last_report == 956) {
      EXPECT_EQ(engine_.reports.back(), (TReport{956, "", 0, 0}));
    }
    EXPECT_EQ(std::filesystem::exists(Out("secret.bin")), c.result);
    for (const auto& call : engine_.ui.Calls()) {
      if (call.step == "ShowLogin") {
        EXPECT_EQ(call.args[0], "Connect to 127.0.0.1:" + std::to_string(nginx_->HttpsPort()));
      }
    }
    if (c.result && !c.logins.empty()) {  // the dialog's texts are kept
      EXPECT_EQ(engine_.UserID, user);
      EXPECT_EQ(engine_.Password, good);
    }
    if (!c.logins.empty() && !c.logins.back().ok) {  // a cancel changes nothing
      const Login* last_ok = nullptr;
      for (const Login& l : c.logins)
        if (l.ok) last_ok = &l;
      EXPECT_EQ(engine_.Password, last_ok ? last_ok->password : c.password);
    }
  }
  EXPECT_TRUE(folders_.TempFiles().empty());
}

// Each dialog after a refusal says so and starts with the account; the third
// refused answer ends the transfer, and one after another as long as the run
// lasts, whatever more answers the user would give.
TEST_F(HttpTransfer, RefusedPasswordsAreAskedForThreeTimesAndSaidSo) {
  nginx_->WriteDoc("secret.bin", "members only");
  const std::string user = nginx_->User();
  const std::string url = nginx_->HttpsUrl("/private/secret.bin");
  // nginx logs a request once its answer is sent: the line may follow the answer a little.
  const auto requests = [&](int at_least) {
    const auto count = [&] {
      int n = 0;
      for (const std::string& line : nginx_->AccessLogLines())
        n += line.find(" /private/secret.bin ") != std::string::npos;
      return n;
    };
    for (int waited = 0; count() < at_least && waited < 200; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return count();
  };
  engine_.Authenticate = waAuto;
  engine_.UserID = user;
  engine_.Password = "stored but wrong";
  for (const char* answer : {"wrong 1", "wrong 2", "wrong 3", "never asked for"})
    engine_.ui.Script("ShowLogin", {true, user, answer});
  Start();
  const int before = requests(0);
  EXPECT_FALSE(Get(url));
  EXPECT_EQ(requests(before + 4) - before, 4);  // the stored password and three answers
  std::vector<std::vector<std::string>> dialogs;
  for (const auto& call : engine_.ui.Calls())
    if (call.step == "ShowLogin") dialogs.push_back({call.args[1], call.args[2]});
  EXPECT_EQ(dialogs, (std::vector<std::vector<std::string>>{
                         {user, "The server refused the stored password for " + user + "."},
                         {user, "The server refused that password for " + user + "; 2 tries left."},
                         {user, "The server refused that password for " + user + "; 1 try left."}}));
  EXPECT_EQ(engine_.reports.back(), (TReport{916, "401", 6, 401}));
  EXPECT_EQ(engine_.Password, "wrong 3");

  // The next file of the run asks no more.
  engine_.ui.ClearCalls();
  EXPECT_FALSE(Get(url));
  EXPECT_EQ(engine_.Count("ShowLogin"), 0);
  EXPECT_EQ(engine_.reports.back(), (TReport{916, "401", 6, 401}));
  EXPECT_EQ(requests(before + 5) - before, 5);
  EXPECT_FALSE(std::filesystem::exists(Out("secret.bin")));
}

// The caption names the host of the address, never its user information.
TEST_F(HttpTransfer, LoginCaptionShowsNoUserInformation) {
  engine_.Authenticate = waAlways;
  Start();
  const std::string host = "127.0.0.1:" + std::to_string(nginx_->HttpsPort());
  // In "u:p@ss@" the password itself holds an @, so the host begins after the last one; cutting at
  // the first would show "ss@" in the caption.
  for (const char* user_info : {"joe:s3cret@", "t0ken@", "u:p@ss@", ""}) {
    SCOPED_TRACE(user_info);
    engine_.ui.ClearCalls();
    // The dialog is cancelled, so no account is sent and the transfer fails.
    engine_.ui.Script("ShowLogin", false);
    EXPECT_FALSE(Get("https://" + std::string(user_info) + host + "/private/secret.bin"));
    ASSERT_EQ(engine_.Count("ShowLogin"), 1);
    EXPECT_EQ(engine_.ui.Calls().back().args[0], "Connect to " + host);
  }
}

// The Basic header goes whenever an account is set, but neither it nor the
// password reaches the log or a report.
TEST_F(HttpTransfer, AuthorizationIsSentButNeverLogged) {
  // This address answers with the request it received, so the downloaded file shows exactly what
  // was sent.
  engine_.URL = faults_->Url("/echo");
  engine_.UserID = "joe";
  engine_.Password = "s3cret-pw";
  engine_.Logging = true;
  std::vector<std::string> texts;
  engine_.OnStatus = [&](TUpdateEngine&, const std::string& text, int, int) { texts.push_back(text); };
  Start();
  EXPECT_TRUE(Get(faults_->Url("/echo")));
  const std::string request = ReadFileBytes(Out("echo"));
  // The line end is part of the search, so nothing may follow the encoded account in the header.
  const std::string header = "Authorization: Basic " + TUpdateEngine::Base64Encode("joe:s3cret-pw") + "\r\n";
  EXPECT_NE(request.find(header), std::string::npos) << request;
  EXPECT_NE(request.find("Cache-Control: no-cache"), std::string::npos);
  EXPECT_NE(request.find("User-Agent: TUpdateEngine"), std::string::npos);
  const std::string log = ReadFileBytes(folders_.Log());
  // An empty log would pass the searches below without proving anything.
  EXPECT_FALSE(log.empty());
  // The encoded form is searched for as well, because Base64 hides nothing: whoever reads it has
  // the password.
  for (const std::string& secret : {std::string("s3cret-pw"), TUpdateEngine::Base64Encode("joe:s3cret-pw")}) {
    EXPECT_EQ(log.find(secret), std::string::npos);
    for (const auto& t : texts) EXPECT_EQ(t.find(secret), std::string::npos);
  }
}

// Proxy credentials go to the proxy only: not into the address, not to the server.
TEST_F(HttpTransfer, ProxyCredentialsReachOnlyTheProxy) {
  engine_.URL = faults_->Url("/echo");
  engine_.Proxy = faults_->HostPort();
  engine_.ProxyUserID = "proxyuser";
  engine_.ProxyPassword = "proxy:pw@x";
  Start();
  const std::string url = "http://updates.example.invalid/echo";
  EXPECT_TRUE(Get(url));
  const std::string request = ReadFileBytes(Out("echo"));
  EXPECT_EQ(request.rfind("GET http://updates.example.invalid/echo HTTP/1.1\r\n", 0), 0u) << request;
  EXPECT_NE(request.find("Proxy-Authorization: Basic " + TUpdateEngine::Base64Encode("proxyuser:proxy:pw@x")),
            std::string::npos)
      << request;
  EXPECT_EQ(request.find("\r\nAuthorization:"), std::string::npos);
  EXPECT_EQ(engine_.reports.front(), (TReport{915, url, 3, 0}));
}

TEST_F(HttpTransfer, CertificatePolicy) {
  nginx_->WriteDoc("cert.bin", "checked");
#ifdef _WIN32
  // Wine's secure channel takes any certificate when it checks one itself:
  // there the issuer nobody trusts is of a bundle of another CA.
  engine_.CABundle = nginx_->UnrelatedCaBundle().string();
#else
  engine_.CABundle.clear();  // the test CA is not in the system's store
#endif
  for (TUpdateCertCheck check : {ccEnable, ccDisable}) {
    SCOPED_TRACE(check == ccEnable ? "enable" : "disable");
    engine_.CertCheck = check;
    engine_.reports.clear();
    std::filesystem::remove(Out("cert.bin"));
    Start();
    const std::string url = nginx_->HttpsUrl("/cert.bin");
    if (check == ccEnable) {
      EXPECT_FALSE(Get(url));
      ASSERT_EQ(engine_.ReportIds(), (std::vector<int>{915, 976, 917}));
      EXPECT_EQ(engine_.reports[1].status, 1);
      EXPECT_EQ(engine_.reports[1].err, 12045);  // an issuer nobody trusts
      EXPECT_FALSE(engine_.reports[1].param.empty());
      EXPECT_EQ(engine_.reports[2], (TReport{917, url, 2, 1}));
      EXPECT_FALSE(std::filesystem::exists(Out("cert.bin")));
    } else {
      EXPECT_TRUE(Get(url));
      EXPECT_EQ(ReadFileBytes(Out("cert.bin")), "checked");
    }
    engine_.StopConnection();
  }
}

// Without an OnStatus handler the failure is also shown in an error box, unless silent.
TEST_F(HttpTransfer, ErrorBoxOnlyWithoutStatusHandlerAndWhenNotSilent) {
  struct Case {
    bool handler;
    TUpdateUpdate update;
    int boxes;
  };
  for (const Case& c :
       std::vector<Case>{{false, wuuPromptOnce, 1}, {false, wuuSilent, 0}, {true, wuuPromptOnce, 0}}) {
    TRecordingEngine engine;
    folders_.Configure(engine);
    engine.URL = engine_.URL;
    engine.UpdateUpdate = c.update;
    if (c.handler) engine.OnStatus = [](TUpdateEngine&, const std::string&, int, int) {};
    ASSERT_EQ(engine.StartConnection(), crConnected);
    engine.reports.clear();
    EXPECT_FALSE(
        engine.URLGetFile(engine.HintConnect(), faults_->Url("/close"), folders_.OutFolder(), false));
    EXPECT_EQ(engine.ReportIds(), (std::vector<int>{915, 976, 917}));
    EXPECT_EQ(engine.Count("ShowError"), c.boxes);
    if (c.boxes) {
      EXPECT_EQ(engine.ui.Calls().back().args[0], engine.Find(976)->param);
    }
  }
}

TEST_F(HttpTransfer, HiddenUrlShowsOnlyTheFileNameAtTheStart) {
  engine_.HideURLInLogFile = true;
  Start();
  const std::string url = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/folder/file.bin";
  EXPECT_FALSE(Get(url));
  ASSERT_EQ(engine_.ReportIds(), (std::vector<int>{915, 976, 917}));
  EXPECT_EQ(engine_.reports[0].param, "file.bin");
  EXPECT_EQ(engine_.reports[1].err, 12029);  // nothing listens there
  EXPECT_EQ(engine_.reports[2], (TReport{917, url, 2, 1}));
}

TEST_F(HttpTransfer, NoSessionMeansNoRequest) {
  engine_.UpdateConnect = wucNone;
  // StartConnection succeeds even though it opens no session, so its result alone does not tell
  // whether a transfer is possible; the handle does.
  Start();
  EXPECT_FALSE(engine_.HintConnect());
  EXPECT_FALSE(Get(nginx_->HttpsUrl("/anything.bin")));
  ASSERT_EQ(engine_.ReportIds(), (std::vector<int>{915, 976, 917}));
  EXPECT_EQ(engine_.reports[1].err, 6);
}

TEST_F(HttpTransfer, PortSettingDoesNotApplyToHttp) {
  nginx_->WriteDoc("port.bin", "p");
  // If this port were used, the request would go to 22 instead of the port within the address, and
  // fail.
  engine_.Port = 22;
  Start();
  EXPECT_TRUE(Get(nginx_->HttpsUrl("/port.bin")));
}

// Faults of the answer: every one ends the transfer with the old target kept
// and no temporary file left.
TEST_F(HttpTransfer, BrokenAnswersKeepTheOldTarget) {
  engine_.ReceiveTimeOut = 700;
  struct Case {
    const char* name;
    std::string path;
    std::vector<int> reports;  // after 915
    std::string file;          // the target's name
  };
  const std::vector<Case> cases = {
      {"cut short", "/cut/10000/5000/f.bin", {908}, "f.bin"},
      {"longer length announced", "/long-length/6000/9000/f.bin", {908}, "f.bin"},
      {"stall past the receive time-out", "/stall/10000/3000/f.bin", {}, "f.bin"},
      {"closed at once", "/close/f.bin", {976, 917}, "f.bin"},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folders_.dir.Write("out/" + c.file, "old");
    engine_.reports.clear();
    engine_.downloaded.clear();
    EXPECT_FALSE(Get(faults_->Url(c.path)));
    std::vector<int> expected = {915};
    expected.insert(expected.end(), c.reports.begin(), c.reports.end());
    EXPECT_EQ(engine_.ReportIds(), expected);
    if (const TReport* r = engine_.Find(908)) {
      EXPECT_EQ(*r, (TReport{908, faults_->Url(c.path), 20, 10}));
    }
    EXPECT_EQ(ReadFileBytes(Out(c.file)), "old");
    EXPECT_TRUE(engine_.downloaded.empty());
    EXPECT_TRUE(folders_.TempFiles().empty());
  }
}

TEST_F(HttpTransfer, BodyBeyondTheAnnouncedLengthIsNotPartOfTheFile) {
  Start();
  // The body has 9000 bytes but 6000 are announced: the first 6000 are the file, and the transfer
  // counts as complete.
  EXPECT_TRUE(Get(faults_->Url("/short-length/9000/6000/f.bin")));
  EXPECT_EQ(ReadFileBytes(Out("f.bin")), FaultPattern(6000));
  EXPECT_EQ(engine_.progress.back(), (Progress{Out("f.bin"), 6000, 6000}));
}

TEST_F(HttpTransfer, CancelBeforeTheTransfer) {
  nginx_->WriteDoc("cancel.bin", PatternBytes(20000));
  folders_.dir.Write("out/cancel.bin", "old");
  Start();
  engine_.Cancel();
  EXPECT_FALSE(Get(nginx_->HttpsUrl("/cancel.bin")));
  EXPECT_TRUE(engine_.Cancelled());
  EXPECT_TRUE(engine_.progress.empty());
  // The handler is not even consulted: a flag set beforehand ends the transfer before the first
  // block.
  EXPECT_EQ(engine_.cancel_checks, 0);
  // No 964; the length test still sees nothing of the announced 20000 bytes.
  EXPECT_EQ(engine_.ReportIds(), (std::vector<int>{915, 908}));
  EXPECT_EQ(ReadFileBytes(Out("cancel.bin")), "old");
  EXPECT_TRUE(folders_.TempFiles().empty());
  // Once seen, the flag ends every later transfer too.
  EXPECT_FALSE(Get(nginx_->HttpsUrl("/cancel.bin")));
}

TEST_F(HttpTransfer, CancelDuringTheTransfer) {
  nginx_->WriteDoc("big.bin", PatternBytes(1 << 20));
  folders_.dir.Write("out/big.bin", "old");
  engine_.on_progress = [&](int pos) {
    if (pos >= 8192) engine_.Cancel();
  };
  Start();
  EXPECT_FALSE(Get(nginx_->HttpsUrl("/big.bin")));
  EXPECT_TRUE(engine_.Cancelled());
  ASSERT_EQ(engine_.progress.size(), 2u);  // the block that saw the cancel was the last
  EXPECT_EQ(engine_.ReportIds(), (std::vector<int>{915, 964, 908}));
  EXPECT_EQ(engine_.reports[1], (TReport{964, "", 0, 0}));
  EXPECT_EQ(ReadFileBytes(Out("big.bin")), "old");
  EXPECT_TRUE(engine_.downloaded.empty());
  EXPECT_TRUE(folders_.TempFiles().empty());
}

// A body of 2 bytes a second: the window is pumped while the first block
// fills, so a Stop handled in the pump (Cancel) ends the transfer at the next
// tick; without one the speed floor ends it at the receive time-out. A cancel
// that the handler takes back cannot bring the ended read back: a read failure.
TEST_F(HttpTransfer, TrickleIsPumpedAndStoppable) {
  struct Case {
    const char* name;
    int receive_timeout_ms;
    int cancel_at_pump;  // 0: no Stop
    bool taken_back;     // the OnProgressCancel handler clears the cancel
    std::vector<int> reports;
  };
  for (const Case& c : std::vector<Case>{{"Stop pressed", 60000, 4, false, {915, 964, 908}},
                                         {"too slow", 1000, 0, false, {915}},
                                         {"Stop taken back", 60000, 4, true, {915}}}) {
    SCOPED_TRACE(c.name);
    TRecordingEngine engine;
    folders_.Configure(engine);
    engine.URL = faults_->Url("/");
    engine.ReceiveTimeOut = c.receive_timeout_ms;
    if (c.taken_back) engine.OnProgressCancel = [](TUpdateEngine&, bool& cancel) { cancel = false; };
    folders_.dir.Write("out/slow.bin", "old");
    int pumps = 0;
    engine.ui.on_pump = [&] {
      if (++pumps == c.cancel_at_pump) engine.Cancel();
    };
    ASSERT_EQ(engine.StartConnection(), crConnected);
    engine.reports.clear();
    EXPECT_FALSE(engine.URLGetFile(engine.HintConnect(), faults_->Url("/trickle/10000/2/slow.bin"),
                                   folders_.OutFolder(), false));
    EXPECT_EQ(engine.ReportIds(), c.reports);
    if (c.cancel_at_pump && !c.taken_back) {
      EXPECT_EQ(pumps, c.cancel_at_pump) << "the Stop ended the transfer at once";
      EXPECT_TRUE(engine.Cancelled());
      EXPECT_EQ(engine.cancel_checks, 1);
      EXPECT_EQ(engine.progress.size(), 1u);  // the part of a block that the Stop cut short
    } else if (!c.cancel_at_pump) {
      EXPECT_GT(pumps, 3) << "pumped while the block filled";
    }
    EXPECT_EQ(ReadFileBytes(Out("slow.bin")), "old");
    EXPECT_TRUE(engine.downloaded.empty());
    EXPECT_TRUE(folders_.TempFiles().empty());
  }
}

TEST_F(HttpTransfer, ReadOnlyOldTargetIsReplaced) {
  nginx_->WriteDoc("ro.bin", "new");
  auto target = folders_.dir.Write("out/ro.bin", "old");
  using std::filesystem::perms;
  // Windows refuses to delete a file with the read-only attribute, so the protection has to be
  // lifted before the old file can go.
  std::filesystem::permissions(target, perms::owner_read | perms::group_read | perms::others_read);
  Start();
  EXPECT_TRUE(Get(nginx_->HttpsUrl("/ro.bin")));
  EXPECT_EQ(ReadFileBytes(target), "new");
}

// A target that cannot go (a folder with contents, as a root test cannot make
// an undeletable file): both failures are reported, the download is still
// announced, and the finished file stays in the temporary folder.
TEST_F(HttpTransfer, UndeletableOldTarget) {
  nginx_->WriteDoc("stuck.bin", "new data");
  folders_.dir.Write("out/stuck.bin/inside.txt", "keep");
  Start();
  EXPECT_FALSE(Get(nginx_->HttpsUrl("/stuck.bin")));
  const std::string target = Out("stuck.bin");
  auto temps = folders_.TempFiles();
  ASSERT_EQ(temps.size(), 1u);
  EXPECT_EQ(temps[0].rfind("WUPD", 0), 0u);
  EXPECT_EQ(temps[0].substr(temps[0].size() - 4), ".TMP");
  const std::string temp = (folders_.Temp() / temps[0]).string();
  EXPECT_EQ(ReadFileBytes(temp), "new data");
  EXPECT_EQ(engine_.reports, (std::vector<TReport>{{915, nginx_->HttpsUrl("/stuck.bin"), 3, 0},
                                                   {972, target, 19, 6},
                                                   {973, temp + " to " + target, 19, 7}}));
  EXPECT_EQ(engine_.downloaded, std::vector<std::string>{target});
  EXPECT_EQ(ReadFileBytes(folders_.Log()), "Unable to delete file " + target + "\r\nUnable to rename file " +
                                               temp + " to " + target + "\r\n");
  EXPECT_EQ(ReadFileBytes(target + "/inside.txt"), "keep");
}

TEST_F(HttpTransfer, TargetFolderMissingIsARenameFailureOnly) {
  nginx_->WriteDoc("nofolder.bin", "x");
  Start();
  const std::string tgt = (folders_.dir / "absent").string() + "/";
  EXPECT_FALSE(engine_.URLGetFile(engine_.HintConnect(), nginx_->HttpsUrl("/nofolder.bin"), tgt, false));
  // No 972, since there is no old file to delete. The finished download stays in the temporary
  // folder here too.
  EXPECT_EQ(engine_.ReportIds(), (std::vector<int>{915, 973}));
  EXPECT_EQ(folders_.TempFiles().size(), 1u);
}

// A name part of "..", "." or nothing would make the target a folder: the
// rename would fail, leave its temporary file and clear the write lock of the
// folder above the target.
TEST_F(HttpTransfer, AddressWithoutAUsableFileNameIsRefusedBeforeAnything) {
  // Gives the bare "/" a page to serve, so the refusal cannot be put down to the server.
  nginx_->WriteDoc("index.html", "page");
  const std::string target = (folders_.dir / "locked").string() + "/";
  std::filesystem::create_directory(target);
#ifndef _WIN32  // a folder's write lock is Linux's
  // The folder above the target loses its write bits; if the engine touched it, the mode read back
  // below would differ.
  chmod(folders_.dir.path().c_str(), 0555);
#endif
  Start();
  // The name is looked for behind a question mark and behind a backslash too: "/?.." and "/dir\.."
  // both end in "..", "/x?." in "." and "/" in nothing.
  for (const char* path : {"/?..", "/x?.", "/", "/dir\\.."}) {
    SCOPED_TRACE(path);
    engine_.reports.clear();
    EXPECT_FALSE(engine_.URLGetFile(engine_.HintConnect(), nginx_->HttpsUrl(path), target, false));
    EXPECT_EQ(engine_.ReportIds(), (std::vector<int>{915, 917}));
  }
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(stat(folders_.dir.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0555u);
  // Write permission comes back before the fixture clears its folders, which could not be removed
  // without it.
  chmod(folders_.dir.path().c_str(), 0755);
#endif
  EXPECT_TRUE(folders_.TempFiles().empty());
  EXPECT_TRUE(std::filesystem::is_empty(target));
}

// Callers pass uncompress false, but the expansion it selects still works:
// compressed files under their stored name, cabinets into the target folder.
TEST_F(HttpTransfer, UncompressExpandsAndExtracts) {
  ASSERT_TRUE(HaveProgram("gcab"));
  const std::string data = PatternBytes(6000);
  // The letter is the one that the name lacks: tool.ex_ becomes tool.exe when expanded.
  nginx_->WriteDoc("tool.ex_", *CompressSzdd(data, 'e'));
  folders_.dir.Write("cabsrc/readme.txt", "from the cabinet");
  // Run inside cabsrc, so the cabinet stores the bare name readme.txt and extraction puts it
  // directly into the target folder.
  auto made = RunCommand({"gcab", "-c", (nginx_->DocRoot() / "pack.cab").string(), "readme.txt"},
                         (folders_.dir / "cabsrc").string());
  ASSERT_EQ(made.exit_code, 0) << made.output;
  Start();
  EXPECT_TRUE(
      engine_.URLGetFile(engine_.HintConnect(), nginx_->HttpsUrl("/tool.ex_"), folders_.OutFolder(), true));
  EXPECT_EQ(ReadFileBytes(Out("tool.exe")), data);
  EXPECT_FALSE(std::filesystem::exists(Out("tool.ex_")));
  EXPECT_TRUE(
      engine_.URLGetFile(engine_.HintConnect(), nginx_->HttpsUrl("/pack.cab"), folders_.OutFolder(), true));
  EXPECT_EQ(ReadFileBytes(Out("readme.txt")), "from the cabinet");
  EXPECT_FALSE(std::filesystem::exists(Out("pack.cab")));
  EXPECT_EQ(engine_.Find(965), nullptr);  // reported for local copies only
  // The list keeps the names as downloaded, although both files are gone after expansion; it is no
  // list of the files now in the folder.
  EXPECT_EQ(engine_.downloaded, (std::vector<std::string>{Out("tool.ex_"), Out("pack.cab")}));
}

TEST_F(HttpTransfer, TemporaryFileThatCannotBeCreatedThrows) {
  nginx_->WriteDoc("t.bin", "t");
  engine_.TempDirectory = (folders_.dir / "no-such-folder").string();
  Start();
  // Unlike the failures of server or network, this one leaves URLGetFile as an exception, after
  // the 915. A caller that tests only the return value would miss it.
  EXPECT_THROW(Get(nginx_->HttpsUrl("/t.bin")), std::system_error);
  EXPECT_EQ(engine_.ReportIds(), std::vector<int>{915});
  EXPECT_FALSE(std::filesystem::exists(Out("t.bin")));
}

TEST_F(HttpTransfer, FileNameFromUrlEventNamesTheTarget) {
  nginx_->WriteDoc("named.bin", "n");
  int asked = 0;
  engine_.OnFileNameFromURL = [&](TUpdateEngine&, const std::string&, std::string& name) {
    ++asked;
    name = "renamed.bin";
  };
  Start();
  EXPECT_TRUE(Get(nginx_->HttpsUrl("/named.bin")));
  // One transfer asks twice, so a handler has to give the same name both times and must not count
  // calls as files.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(ReadFileBytes(Out("renamed.bin")), "n");
  // The report keeps the address; the new name applies to the local target only.
  EXPECT_EQ(engine_.reports[0].param, nginx_->HttpsUrl("/named.bin"));
}

// Random status lines, heads and bodies: every call returns, reports its start,
// and leaves no temporary file behind.
TEST_F(HttpTransfer, RandomAnswersNeverLeaveATemporaryFile) {
  FaultServer fuzz(2000);
  ASSERT_TRUE(fuzz.Ok());
  engine_.URL = fuzz.Url("/");
  engine_.ReceiveTimeOut = 2000;
  engine_.TimeOut = 2000;
  Start();
  int accepted = 0;
  // The seed is part of both the address and the trace, so a failure names the request to repeat.
  for (int seed = 1; seed <= 250; ++seed) {
    SCOPED_TRACE(seed);
    engine_.reports.clear();
    const std::string url = fuzz.Url("/fuzz/" + std::to_string(seed));
    bool ok = false;
    // An exception is recorded as a failure of its seed, and the remaining seeds still run.
    try {
      ok = Get(url);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    ASSERT_FALSE(engine_.reports.empty());
    EXPECT_EQ(engine_.reports[0].id, 915);
    EXPECT_TRUE(folders_.TempFiles().empty());
    if (ok) ++accepted;
    // Each answer is stored under its number; taking it away keeps the output folder from filling
    // up.
    std::filesystem::remove(Out(std::to_string(seed)));
  }
  // If every answer were refused, the loop would have tested the failure paths alone.
  EXPECT_GT(accepted, 0);
}

}  // namespace
