// StartConnection, StopConnection and the connection state. Offline and online
// machines are real: a child process gets a network namespace of its own,
// where only a loopback interface exists that is down, and, for the online
// case, a linked pair of interfaces with an address.
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>

#include "tests/engine/TransferTestSupport.h"
#include "tests/support/Subprocess.h"

namespace {

// True only when the ip command ran and exited with 0, so the calls in AddInterface can be chained
// with && and stop at the first failure.
bool RunIp(const std::vector<std::string>& argv) { return RunCommand(argv).exit_code == 0; }

// What `body` returns, run in a child process with a network of its own;
// nullopt when this system cannot make one.
std::optional<std::string> InOwnNetwork(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string out = unshare(CLONE_NEWNET) == 0 ? "+" + body() : "-";
    (void)!write(fds[1], out.data(), out.size());
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (out.empty() || out[0] != '+') return std::nullopt;
  return out.substr(1);
}

// The link comes up a moment after it is set up.
bool WaitForLink() {
  // Up to 200 tries with 10 ms between them: about two seconds, plus the time the ip commands
  // take.
  for (int i = 0; i < 200; ++i) {
    if (RunCommand({"ip", "-o", "link", "show", "kvt0"}).output.find("LOWER_UP") != std::string::npos)
      return true;
    usleep(10000);
  }
  return false;
}

// Both ends of the veth pair must be set up, since neither has a carrier while its peer is down.
// The pair needs no removal: it goes away with the namespace when the child exits.
bool AddInterface(bool with_address) {
  return RunIp({"ip", "link", "add", "kvt0", "type", "veth", "peer", "name", "kvt1"}) &&
         (!with_address || RunIp({"ip", "addr", "add", "10.77.0.1/24", "dev", "kvt0"})) &&
         RunIp({"ip", "link", "set", "kvt0", "up"}) && RunIp({"ip", "link", "set", "kvt1", "up"}) &&
         WaitForLink();
}

std::string Ids(const std::vector<TReport>& reports) {
  std::string s;
  for (const TReport& r : reports) s += (s.empty() ? "" : " ") + std::to_string(r.id);
  return s;
}

// Indexed directly by the TUpdateConnect value, so the names must keep the order of the
// enumeration from wucNoConnect to wucNone.
const char* const kModes[] = {"NoConnect",           "ConnectPrompt",       "ConnectSilent",
                              "ConnectPromptHangup", "ConnectSilentHangup", "None"};

// One line per update type and connect mode: the result of StartConnection,
// its reports, whether a transfer handle came, and the reports of the
// StopConnection that follows a successful start.
std::string StartAndStopEveryMode(const std::string& url) {
  std::ostringstream out;
  for (TUpdateType type : {ftpUpdate, httpUpdate, fileUpdate}) {
    for (int mode = wucNoConnect; mode <= wucNone; ++mode) {
      // A new engine for each combination, because a dial is remembered by the engine and would
      // change the stop reports of the modes after it.
      TRecordingEngine engine;
      engine.URL = url;
      engine.UpdateType = type;
      engine.UpdateConnect = TUpdateConnect(mode);
      const int result = engine.StartConnection();
      out << type << " " << kModes[mode] << ": " << result << " | " << Ids(engine.reports) << " | "
          << (engine.HintConnect() ? "handle" : "none") << " " << (engine.InProgress() ? "open" : "closed");
      // A failed start ends its line here. After a successful one the start reports are cleared,
      // so the last column holds only what StopConnection reported.
      if (result == 0) {
        engine.reports.clear();
        engine.StopConnection();
        out << " | " << Ids(engine.reports) << " " << (engine.InProgress() ? "open" : "closed");
      }
      out << "\n";
    }
  }
  return out.str();
}

// The table StartAndStopEveryMode must reproduce, built from rules. The order of the branches
// matters: file updates ignore the network and the mode, and None is settled before online or
// offline counts. Example: httpUpdate with ConnectSilentHangup offline gives "0 | 918 920 921 |
// handle open | 949 955 949 closed"; online, the 920 and the 955 drop out.
std::string Expected(bool online) {
  std::ostringstream out;
  for (TUpdateType type : {ftpUpdate, httpUpdate, fileUpdate}) {
    for (int mode = wucNoConnect; mode <= wucNone; ++mode) {
      out << type << " " << kModes[mode] << ": ";
      const bool hangup = mode == wucConnectPromptHangup || mode == wucConnectSilentHangup;
      const char* dial = mode == wucConnectPrompt || mode == wucConnectPromptHangup ? "919 " : "920 ";
      const std::string handle = type == httpUpdate ? "handle" : "none";
      if (type == fileUpdate)
        out << "0 |  | none closed |  closed";
      else if (mode == wucNone)
        out << "0 | 918 | none closed | 949 closed";
      else if (!online && mode == wucNoConnect)
        out << "1 | 918 | none closed";
      else if (online || mode == wucNoConnect)
        out << "0 | 918 921 | " << handle << " open | 949 949 closed";
      else
        out << "0 | 918 " << dial << "921 | " << handle << " open | 949 " << (hangup ? "955 " : "")
            << "949 closed";
      out << "\n";
    }
  }
  return out.str();
}

// Starts that dial return 0 here although no host can be reached, so a result of 0 does not mean
// that the server answered.
TEST(Connection, EveryModeOffline) {
  auto got =
      InOwnNetwork([] { return StartAndStopEveryMode("https://updates.example.invalid/KVUpdate7.inf"); });
  if (!got) GTEST_SKIP() << "no network namespaces here";
  EXPECT_EQ(*got, Expected(false));
}

TEST(Connection, EveryModeOnline) {
  auto got = InOwnNetwork([] {
    // Once the namespace exists, a failed interface setup must fail the comparison, not skip the
    // test, hence a text that cannot match.
    return AddInterface(true) ? StartAndStopEveryMode("https://updates.example.invalid/KVUpdate7.inf")
                              : std::string("no interface");
  });
  if (!got) GTEST_SKIP() << "no network namespaces here";
  EXPECT_EQ(*got, Expected(true));
}

// A server on this machine is online whatever the machine says.
TEST(Connection, LocalServerCountsAsOnline) {
  auto got = InOwnNetwork([] { return StartAndStopEveryMode("http://127.0.0.1:8080/KVUpdate7.inf"); });
  if (!got) GTEST_SKIP() << "no network namespaces here";
  EXPECT_EQ(*got, Expected(true));
}

// Offline, an address counts as online by its host alone (the rule's own
// table is the platform's loopback test).
TEST(Connection, OfflineOnlyAnAddressOfThisMachineIsOnline) {
  const std::vector<std::string> addresses = {"http://localhost:8080/KVUpdate7.inf", "https://[::1]/",
                                              "https://host.example/?127.0.0.1",
                                              "https://127.0.0.1@host.example/KVUpdate7.inf"};
  auto got = InOwnNetwork([&] {
    std::string out;
    TUpdateEngine engine;
    for (const std::string& address : addresses) {
      engine.URL = address;
      out += std::to_string(engine.Connected());
    }
    return out;
  });
  if (!got) GTEST_SKIP() << "no network namespaces here";
  EXPECT_EQ(*got, "1100");
}

// One engine is asked again after each change, so the answers must follow the machine and not be
// kept from the first call. A link without an address still counts as offline; adding the address
// turns "0 -1" into "1 2", and setting Proxy then turns the type into 6.
TEST(Connection, StateOfTheMachine) {
  auto got = InOwnNetwork([] {
    std::ostringstream out;
    TUpdateEngine engine;
    engine.URL = "https://updates.example.invalid/";
    out << engine.Connected() << " " << engine.ConnectionType() << ";";
    AddInterface(false);  // up, but with no address of its own
    out << engine.Connected() << " " << engine.ConnectionType() << ";";
    RunIp({"ip", "addr", "add", "10.77.0.1/24", "dev", "kvt0"});
    out << engine.Connected() << " " << engine.ConnectionType() << ";";
    engine.Proxy = "proxy.example.invalid:3128";
    out << engine.ConnectionType() << ";";
    // With the link down again, the two answers part: Connected gives 1 for the loopback address,
    // while ConnectionType goes back to -1, even with Proxy still set.
    engine.URL = "http://127.0.0.1/";
    RunIp({"ip", "link", "set", "kvt0", "down"});
    out << engine.Connected() << " " << engine.ConnectionType();
    engine.HangUp();  // nothing to hang up
    return out.str();
  });
  if (!got) GTEST_SKIP() << "no network namespaces here";
  EXPECT_EQ(*got, "0 -1;0 -1;1 2;6;1 -1");
}

// A dial, once made, makes every later stop in a hang-up mode hang up.
TEST(Connection, DialStaysForTheLifeOfTheEngine) {
  auto got = InOwnNetwork([] {
    TRecordingEngine engine;
    engine.URL = "https://updates.example.invalid/";
    engine.UpdateConnect = wucConnectSilentHangup;
    int result = engine.StartConnection();
    std::string out = std::to_string(result) + " " + std::to_string(engine.Dialed()) + ";";
    engine.StopConnection();
    engine.URL = "http://127.0.0.1/";  // online now: no dial
    engine.reports.clear();
    // The second start needs no dial and reports only 918 and 921, but the stop after it still
    // reports 955, because Dialed outlives the first StopConnection.
    result = engine.StartConnection();
    out += std::to_string(result) + " " + Ids(engine.reports) + ";";
    engine.reports.clear();
    engine.StopConnection();
    return out + Ids(engine.reports);
  });
  if (!got) GTEST_SKIP() << "no network namespaces here";
  EXPECT_EQ(*got, "0 1;0 918 921;949 955 949");
}

TEST(Connection, StopDeletesTheControlFileForEveryType) {
  for (TUpdateType type : {ftpUpdate, httpUpdate, fileUpdate}) {
    TempDir dir;
    TRecordingEngine engine;
    engine.URL = "http://127.0.0.1/";
    engine.UpdateType = type;
    auto control = dir.Write("KVUpdate7.inf", "[update]");
    engine.SetControlFileName(control.string());
    ASSERT_EQ(engine.StartConnection(), crConnected);
    EXPECT_EQ(engine.StopConnection(), 0);
    EXPECT_FALSE(std::filesystem::exists(control));
    EXPECT_FALSE(engine.HaveSession());
    EXPECT_FALSE(engine.HintConnect());
  }
}

TEST(Connection, HtmlDialogGoesToTheWindowsWithTheSessionSettings) {
  TRecordingEngine engine;
  engine.CABundle = "/etc/korvel/ca.pem";
  engine.Agent = "Korvel Update";
  engine.CertCheck = ccDisable;
  engine.ReceiveTimeOut = 1500;
  engine.ShowHTMLDialog("https://updates.example.invalid/news.html");
  // An ASSERT, since the next line reads the first call and needs one to exist.
  ASSERT_EQ(engine.ui.Steps(), std::vector<std::string>{"ShowHTMLPage"});
  EXPECT_EQ(engine.ui.Calls()[0].args[0], "https://updates.example.invalid/news.html");
  EXPECT_EQ(engine.ui.last_html_fetch.ca_bundle, "/etc/korvel/ca.pem");
  EXPECT_EQ(engine.ui.last_html_fetch.agent, "Korvel Update");
  EXPECT_FALSE(engine.ui.last_html_fetch.verify_certificates);
  EXPECT_EQ(engine.ui.last_html_fetch.receive_timeout_ms, 1500);
}

}  // namespace
