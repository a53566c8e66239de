// The post-update report against a recording server on port 80 of a private network.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "engine/HealthNote.h"
#include "engine/UpdateEngine.h"
#include "tests/peers/PeerProcess.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ScriptedEngineUI.h"
#include "tests/support/TempDir.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char(i % 251);
  return s;
}

class ReportingEngine : public TUpdateEngine {
 public:
  std::vector<std::vector<int>> reports;  // {id, status, err}
 protected:
  void DoStatus(TStatusMessage MsgID, const std::string& Param, TStatusKind StatusCode,
                int ErrCode) override {
    reports.push_back({MsgID, StatusCode, ErrCode});
    TUpdateEngine::DoStatus(MsgID, Param, StatusCode, ErrCode);
  }
};

class PostUpdateInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!network_.Ok()) GTEST_SKIP() << network_.Error() << " (CI runs this as root)";
    engine.UI = &ui;
    engine.Agent = "Korvel Agent/7";
    engine.PostUpdateInfo.Server = "127.0.0.1";
  }
  // The fault server, on the report's port.
  bool StartFaultServer() {
    return recorder_.Start({SystemPython(), (PeerScriptDir() / "fault_server.py").string(), "--port", "80"},
                           dir_ / "faults.log", true) == 80;
  }
  bool StartRecorder() {
    return recorder_.Start(
               {SystemPython(), (PeerScriptDir() / "post_recorder.py").string(), "80", record_.string()},
               dir_ / "recorder.log", true) == 80;
  }
  // Each request the recorder saw, as "METHOD PATH", the headers "Name: value" and the body.
  std::vector<std::vector<std::string>> Requests() const {
    std::vector<std::vector<std::string>> requests;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) requests.push_back({line});
    return requests;
  }
  int Pumps() const {
    const auto steps = ui.Steps();
    return int(std::count(steps.begin(), steps.end(), "PumpMessages"));
  }

  // Members are destroyed in reverse order, so the recorder goes before its folder and the
  // network. dir_ must also precede record_, which is built from it.
  PrivateNetwork network_;
  TempDir dir_;
  const std::filesystem::path record_ = dir_ / "requests.jsonl";
  PeerProcess recorder_;
  ReportingEngine engine;
  TScriptedEngineUI ui;
};

TEST_F(PostUpdateInfo, PostsTheDataAsAFormAndReadsTheWholeAnswerInBlocks) {
  ASSERT_TRUE(StartRecorder());
  engine.PostUpdateInfo.Action = "/answer/10000";
  engine.PostUpdateInfo.Data = "user=k%20v&version=7.2\xe9";
  engine.DoPostUpdateInfo();
  EXPECT_EQ(engine.PostUpdateInfo.PostResult().size(), 10000u);
  EXPECT_TRUE(engine.PostUpdateInfo.PostResult() == Pattern(10000));
  // 4096, 4096, 1808, then the end: one pump before each read, more while one waits.
  EXPECT_GE(Pumps(), 4);
  EXPECT_THAT(engine.reports, IsEmpty());
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& r = requests[0][0];
  EXPECT_THAT(r, ::testing::HasSubstr("\"method\": \"POST\", \"path\": \"/answer/10000\""));
  EXPECT_THAT(r, ::testing::HasSubstr("[\"Host\", \"127.0.0.1\"]"));
  EXPECT_THAT(r, ::testing::HasSubstr("[\"User-Agent\", \"Korvel Agent/7\"]"));
  EXPECT_THAT(r, ::testing::HasSubstr("[\"Content-Type\", \"application/x-www-form-urlencoded\"]"));
  EXPECT_THAT(r, ::testing::HasSubstr("[\"Content-Length\", \"23\"]"));
  EXPECT_THAT(r, ::testing::Not(::testing::HasSubstr("Accept")));
  EXPECT_THAT(r, ::testing::HasSubstr("\"body\": \"user=k%20v&version=7.2\\u00e9\""));

  // Any answer is the result, whatever its status; an action without "/" is a path all the same.
  engine.PostUpdateInfo.Action = "status/404";
  engine.DoPostUpdateInfo();
  EXPECT_EQ(engine.PostUpdateInfo.PostResult(), "status 404");
  EXPECT_THAT(Requests().back()[0], ::testing::HasSubstr("\"path\": \"/status/404\""));
}

// The restart helper's note of an update put back after a failed health
// check goes with the next report, once.
TEST_F(PostUpdateInfo, ANoteOfAFailedHealthCheckGoesWithTheNextReportOnce) {
  ASSERT_TRUE(StartRecorder());
  engine.ManifestFolder = (dir_ / "data").string();
  std::filesystem::create_directories(dir_ / "data");
  WriteHealthNote(engine.ManifestFolder + "/", "crash status 139 twice; Korvel Tools 7.0 was put back");
  engine.PostUpdateInfo.Action = "/answer/10";
  engine.PostUpdateInfo.Data = "user=kv";
  engine.DoPostUpdateInfo();
  engine.DoPostUpdateInfo();
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[0][0],
              ::testing::HasSubstr("\"body\": \"user=kv&health_check=crash%20status%20139%20twice%3B%20"
                                   "Korvel%20Tools%207.0%20was%20put%20back\""));
  EXPECT_THAT(requests[1][0], ::testing::HasSubstr("\"body\": \"user=kv\""));
}

TEST_F(PostUpdateInfo, AnEndlessAnswerIsCutAtOneMebibyte) {
  ASSERT_TRUE(StartRecorder());
  engine.PostUpdateInfo.Action = "/endless";
  engine.DoPostUpdateInfo();
  // Exactly 1048576 bytes: what was read up to the limit is kept as the result, not dropped.
  EXPECT_EQ(engine.PostUpdateInfo.PostResult().size(), size_t(1) << 20);
  EXPECT_EQ(engine.PostUpdateInfo.PostResult().substr(0, 1000), Pattern(1000));
}

// An answer of 2 bytes a second: the window is pumped while the first block
// fills, and a Stop handled there (Cancel) ends the read at that pump.
TEST_F(PostUpdateInfo, ASlowAnswerIsPumpedAndStoppable) {
  ASSERT_TRUE(StartFaultServer());
  engine.PostUpdateInfo.Action = "/trickle/10000/2";
  int pumps = 0;
  ui.on_pump = [&] {
    if (++pumps == 4) engine.Cancel();
  };
  engine.DoPostUpdateInfo();
  EXPECT_TRUE(engine.Cancelled());
  // Bytes that came before the Stop are kept; no read follows it.
  EXPECT_LE(pumps, 5);
  const std::string& result = engine.PostUpdateInfo.PostResult();
  EXPECT_LT(result.size(), 100u);
  EXPECT_TRUE(result == Pattern(result.size()));
  EXPECT_THAT(engine.reports, IsEmpty());
}

TEST_F(PostUpdateInfo, NoListenerIsACannotConnect) {
  engine.PostUpdateInfo.Action = "/report";
  engine.DoPostUpdateInfo();
  // No recorder was started, so nothing listens on port 80; the failure gives a single report.
  EXPECT_THAT(engine.reports, ElementsAre(std::vector<int>{951, 16, 5}));
  EXPECT_EQ(engine.PostUpdateInfo.PostResult(), "");
}

TEST_F(PostUpdateInfo, NothingIsSentWithoutAServerAndAnAction) {
  // The recorder must run here, or the empty request list at the end would prove nothing.
  ASSERT_TRUE(StartRecorder());
  // An empty server or action sends nothing and reports nothing; a malformed server gives 951 with
  // status 16, a malformed action 952 with status 17.
  struct Case {
    std::string server, action;
    std::vector<std::vector<int>> reports;
  } cases[] = {
      {"127.0.0.1", "", {}},
      {"", "/report", {}},
      // Only a plain host name: no port, user or path can come with it.
      {"127.0.0.1:8080", "/report", {{951, 16, 5}}},
      {"user@127.0.0.1", "/report", {{951, 16, 5}}},
      {"127.0.0.1/x", "/report", {{951, 16, 5}}},
      {"-x", "/report", {{951, 16, 5}}},
      // Only a path without blanks: no second line can come with it.
      {"127.0.0.1", "/a b", {{952, 17, 5}}},
      {"127.0.0.1", "/a\r\nX-Injected: 1", {{952, 17, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server + " " + c.action);
    engine.reports.clear();
    engine.PostUpdateInfo.Server = c.server;
    engine.PostUpdateInfo.Action = c.action;
    engine.DoPostUpdateInfo();
    EXPECT_EQ(engine.reports, c.reports);
  }
  // Checked once for all cases, as they share one record file and one ui.
  EXPECT_THAT(Requests(), IsEmpty());
  EXPECT_EQ(Pumps(), 0);
}

}  // namespace
