#include <gtest/gtest.h>

#include <regex>
#include <tuple>
#include <vector>

#include "engine/StatusLogLine.h"
#include "engine/StatusMessages.h"
#include "engine/UpdateEngine.h"
#include "platform/UserLocale.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ScriptedEngineUI.h"
#include "tests/support/TempDir.h"

namespace {

struct Report {
  std::string text;
  int status, error;
};

// An engine that logs into a fresh folder and collects its reports.
class StatusReports : public ::testing::Test {
 protected:
  StatusReports() {
    engine.SetLogFileName((dir / "run.log").string());
    engine.OnStatus = [this](TUpdateEngine& sender, const std::string& text, int status, int error) {
      EXPECT_EQ(&sender, &engine);
      reports.push_back({text, status, error});
    };
  }
  std::string Log() const { return ReadFileBytes(dir / "run.log"); }

  TempDir dir;
  TTestEngine engine;
  std::vector<Report> reports;
};

TEST(StatusMessages, TextsAndParameters) {
  struct Case {
    int id;
    const char* param;
    const char* text;
  } cases[] = {
      {926, "ignored", "Update control file found"},  // no "%s": the parameter is dropped
      {916, "404", "Http status : 404"},
      {968, "Non threaded update", "Start update : Non threaded update ---------------------------"},
      {909, "x", "Download update file : "},  // question texts live in the same table
      {911, "", "Shutdown application to update executable files ?"},
      {978, "", "Downloading..."},
      {915, "100%s done", "Download : 100%s done"},  // a parameter is not scanned again
      {18, "Exec: patcher.exe", ""},                 // numbers without text
      {908, "http://h/a.zip", ""},
      {924, "x", ""},  // a gap in the numbering
      {0, "x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatStatusMessage(c.id, c.param), c.text) << c.id;
}

TEST_F(StatusReports, LogLineCarriesTimeNumberTextAndCodes) {
  engine.Logging = true;
  engine.Report(msgControlFileFound);
  engine.DoStatus(msgHttpStatus, "404", skHttpStatus, 404);
  // With the C locale of the test the separators are the plain "/" and ":".
  std::regex line(
      R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d : \[926\] Update control file found \(Status:3\) \(Error:0\)\r\n)"
      R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d : \[916\] Http status : 404 \(Status:6\) \(Error:404\)\r\n)");
  EXPECT_TRUE(std::regex_match(Log(), line)) << Log();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].text, "Http status : 404");
  EXPECT_EQ(reports[1].status, 6);
  EXPECT_EQ(reports[1].error, 404);
}

// A report names only its message: the table gives the kind and the code.
TEST_F(StatusReports, ReportTakesKindAndCodeFromTheTable) {
  struct Case {
    TStatusMessage msg;
    int status, error;
  } cases[] = {
      {msgControlFileFound, 3, 0},     {msgAuthenticationCancelled, 0, 0},
      {msgNoNewVersion, 4, 0},         {msgFoundHtmlDialog, 7, 0},
      {msgWhatsNewNotAccepted, 14, 0}, {msgCannotOpenConnection, 1, 0},
      {msgInvalidSignature, 11, 4},    {msgSignatureMismatch, 11, 4},
      {msgCannotRenameFile, 19, 7},    {msgCannotChangeFTPFolder, 3, 8},
      {msgPostCannotAccess, 17, 5},    {msgSizeMismatch, 20, 10},
      {msgFileDigestMismatch, 20, 11}, {msgExec, 18, 0},
  };
  for (const auto& c : cases) {
    reports.clear();
    engine.Report(c.msg, "x");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status, c.status) << c.msg;
    EXPECT_EQ(reports[0].error, c.error) << c.msg;
  }
}

TEST_F(StatusReports, NumberWithoutTextGivesAnEmptyMessagePart) {
  engine.Logging = true;
  engine.Report(msgExec, "Exec: patcher.exe a.pat /opt/app");
  EXPECT_NE(Log().find(" : [18]  (Status:18) (Error:0)\r\n"), std::string::npos) << Log();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text, "");
}

TEST_F(StatusReports, LoggingOffLeavesTheLogAloneButAddToLogStillWrites) {
  engine.Report(msgControlFileFound);
  EXPECT_FALSE(std::filesystem::exists(dir / "run.log"));
  EXPECT_EQ(reports.size(), 1u);  // OnStatus comes either way
  engine.AddToLog("plain line");
  engine.AddToLog("second");
  EXPECT_EQ(Log(), "plain line\r\nsecond\r\n");
}

TEST_F(StatusReports, PasswordsReachNeitherTheLogNorTheReports) {
  engine.Logging = true;
  engine.Password = "s3cret-pw";
  engine.ProxyPassword = "pr0xy-pw";
  engine.Report(msgCannotDownloadFile, "http://joe:url-pw@example.test:8080/a.zip");
  engine.DoStatus(msgSystemError, "refused s3cret-pw and pr0xy-pw", skSystemError, 12003);
  engine.AddToLog("Unable to delete file ftp://anon:x@h/f");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].text, "Cannot download update file : http://joe:***@example.test:8080/a.zip");
  EXPECT_EQ(reports[1].text, "System error : refused *** and ***");
  for (const char* secret : {"url-pw", "s3cret", "pr0xy", "anon:x"})
    EXPECT_EQ(Log().find(secret), std::string::npos) << Log();
  EXPECT_NE(Log().find("ftp://anon:***@h/f"), std::string::npos);
}

// However short: a password of one or two characters is masked where it stands as a word.
TEST_F(StatusReports, ShortPasswordsAreMaskedToo) {
  engine.Logging = true;
  engine.Password = "pw";
  engine.ProxyPassword = "q";
  engine.DoStatus(msgSystemError, "refused pw (q) for pwd", skSystemError, 12003);
  engine.AddToLog("Unable to delete file /out/pw");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text, "System error : refused *** (***) for pwd");
  EXPECT_NE(Log().find("] System error : refused *** (***) for pwd (Status:1)"), std::string::npos) << Log();
  EXPECT_NE(Log().find("\r\nUnable to delete file /out/***\r\n"), std::string::npos) << Log();
}

TEST_F(StatusReports, ProgressCancelReportsOnlyWhenCancelled) {
  bool stop = false;
  engine.OnProgressCancel = [&](TUpdateEngine&, bool& cancel) { cancel = stop; };
  bool cancel = false;
  engine.DoProgressCancel(cancel);
  EXPECT_FALSE(cancel);
  EXPECT_TRUE(reports.empty());
  stop = true;
  engine.DoProgressCancel(cancel);
  EXPECT_TRUE(cancel);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text, "Update process cancelled");
  EXPECT_EQ(reports[0].status, 0);

  // A cancel passed in stands even without a handler.
  TTestEngine bare;
  int seen = 0;
  bare.OnStatus = [&](TUpdateEngine&, const std::string&, int, int) { ++seen; };
  bool already = true;
  bare.DoProgressCancel(already);
  EXPECT_EQ(seen, 1);
}

TEST_F(StatusReports, FileProgressFeedsTheWindowThenTheEvent) {
  TScriptedEngineUI ui;
  engine.UI = &ui;
  std::vector<std::tuple<std::string, int, int>> events;
  engine.OnFileProgress = [&](TUpdateEngine&, const std::string& name, int pos, int size) {
    events.emplace_back(name, pos, size);
  };

  engine.DoFileProgress("/tmp/dl/a.zip", 10, 0);  // no window yet: the event only
  EXPECT_TRUE(ui.Calls().empty());
  engine.OpenProgressWindow();
  ui.ClearCalls();
  engine.DoFileProgress("/tmp/dl/a.zip", 4096, 10000);
  ASSERT_EQ(ui.Calls().size(), 3u);
  EXPECT_EQ(ui.Calls()[0].step, "Progress.SetBar");
  EXPECT_EQ(ui.Calls()[0].args, (std::vector<std::string>{"0", "10000", "4096"}));
  EXPECT_EQ(ui.Calls()[1].args, (std::vector<std::string>{"Downloading : a.zip"}));
  EXPECT_EQ(ui.Calls()[2].args, (std::vector<std::string>{"Downloading..."}));
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], std::make_tuple(std::string("/tmp/dl/a.zip"), 4096, 10000));
  engine.CloseProgressWindow();
}

TEST(StatusLogLine, UsesTheGivenSeparatorsAndFixedWidths) {
  std::tm t{};
  t.tm_mday = 1;
  t.tm_mon = 1;  // February
  t.tm_year = 2024 - 1900;
  t.tm_hour = 7;
  t.tm_min = 5;
  t.tm_sec = 9;
  EXPECT_EQ(StatusLogLine(t, {"/", ":"}, 926, "Update control file found", 3, 0),
            "01/02/2024 07:05:09 : [926] Update control file found (Status:3) (Error:0)");
  EXPECT_EQ(StatusLogLine(t, {".", "."}, 930, "No new version found", 4, 0),
            "01.02.2024 07.05.09 : [930] No new version found (Status:4) (Error:0)");
  t.tm_year = 999 - 1900;
  EXPECT_EQ(StatusLogLine(t, {"-", ":"}, 18, "", 18, 0).substr(0, 26), "01-02-0999 07:05:09 : [18]");
}

TEST(StatusLogLine, SeparatorComesFromTheLocaleFormat) {
  struct Case {
    const char *format, *fallback, *separator;
  } cases[] = {
      {"%d.%m.%Y", "/", "."}, {"%m/%d/%y", "/", "/"}, {"%Y-%m-%d", "/", "-"}, {"%-d.%-m.%Y", "/", "."},
      {"%H:%M:%S", ":", ":"}, {"%H.%M.%S", ":", "."}, {"%T", ":", ":"},       {"%r", ":", ":"},
      {"%H%M", ":", ":"},     {"", "/", "/"},         {"%", "/", "/"},        {"%d%", "/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(SeparatorOfFormat(c.format, c.fallback), c.separator) << c.format;
}

}  // namespace
