// The program itself, started as a user or a script would, from an
// installation of its own: its command line, its error report, its log file
// and its exit status for each way a run ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/RunOutcome.h"
#include "suite/WinGenOk.h"
#include "tests/package/ArchiveMaker.h"
#include "tests/peers/FaultServer.h"
#include "tests/peers/NginxServer.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

// Runs the built program as a child process and judges it by its output, its files and its exit
// status. The fixture lays out an installation in a temporary folder and shapes it with settings,
// a served release and a dated main program, which have to be ready before Start. ProgramProcess
// then collects both output streams while it waits, and RunToOutcome ends the program once its
// first output line is there. The server is shared by the tests of the suite, so its request count
// is compared with an earlier one. The program is taken from KV_BUILD_DIR, or from the current
// folder when that is not set.
fs::path BuiltProgram() {
  const char* build = std::getenv("KV_BUILD_DIR");
  return fs::path(build ? build : ".") / "bin" / "KVUpdate.exe";
}

// One run of the program with its standard output and error read as they come.
class ProgramProcess {
 public:
  // Starts the program with two pipes in place of its output streams. The child prepares its
  // surroundings between fork and exec, so the test's own environment stays as it was.
  ProgramProcess(const fs::path& program, const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, std::optional<std::string>>>& env) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      // The copies made by dup2 remain as 1 and 2. A write end left open here would keep the
      // reader from seeing the end of the output.
      for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
      // Proxy and folder settings of the machine are removed first, so that requests reach the
      // test servers and files stay in the test's folders.
      for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                               "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        ::unsetenv(name);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      // Applied last, so the caller's values win over the clearing above. A value of nullopt
      // removes the variable.
      for (const auto& [name, value] : env)
        value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
      // The list holds pointers into program and args, which stay alive up to execv, and has to
      // end with a null pointer.
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent keeps just the read ends. With its own write ends closed, a read reports the end
    // once no process holds the pipe any more.
    out_fd_ = out[0];
    err_fd_ = err[0];
  }
  // A program still running is killed and then waited for, so no process is left behind. One that
  // was already collected is not signalled, since its number may belong to another process by
  // then.
  ~ProgramProcess() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {out_fd_, err_fd_})
      if (fd >= 0) ::close(fd);
  }
  // The object owns a process and two descriptors, and a copy would end or close them twice.
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  // Reads what comes until `done` holds or about `seconds` have passed; false then.
  bool ReadUntil(const std::function<bool()>& done, int seconds = 30) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (Clock::now() > deadline) return false;
      // A stream that has ended has the descriptor -1, which poll ignores. Once both have ended,
      // poll simply waits out its 50 ms.
      pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
      if (::poll(fds, 2, 50) <= 0) {
        // Nothing came for 50 ms, so this is the moment to see whether the program has ended. If
        // it has, the condition is asked one last time and the wait is over, without using up the
        // time limit.
        if (exited_ || Reap(false)) return done();
        continue;
      }
      Drain(fds[0], out_fd_, out);
      Drain(fds[1], err_fd_, err);
    }
    return true;
  }
  bool ReadUntilOutput(const std::string& wanted) {
    return ReadUntil([&] { return out.find(wanted) != std::string::npos; });
  }
  void Signal(int number) { ::kill(pid_, number); }
  // Asking also collects an ended process, so its exit status is kept for a later Wait.
  bool Running() { return !exited_ && !Reap(false); }
  // The exit status; -1 when it did not end in time or ended by a signal.
  int Wait(int seconds = 30) {
    // The condition turns true through the Reap call inside ReadUntil. The second wait then picks
    // up output still in the pipes.
    ReadUntil([&] { return exited_; }, seconds);
    ReadUntil([&] { return out_fd_ < 0 && err_fd_ < 0; }, 5);
    return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

  std::string out, err;

 private:
  static void Drain(const pollfd& p, int& fd, std::string& into) {
    // POLLHUP counts as well, because a closed pipe may report that alone. It must still be read
    // to take out what is left.
    if (fd < 0 || !(p.revents & (POLLIN | POLLHUP))) return;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, size_t(n));
    } else {
      ::close(fd);
      // Marks the stream as ended; left in place, a closed pipe would be reported again at once in
      // each round.
      fd = -1;
    }
  }
  bool Reap(bool wait) {
    // With WNOHANG the call returns 0 while the program runs, and nothing changes. The process
    // number comes back once, when the status is collected.
    if (::waitpid(pid_, &status_, wait ? 0 : WNOHANG) == pid_) exited_ = true;
    return exited_;
  }

  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
  int status_ = 0;
  bool exited_ = false;
};

// A public key no release here is signed with.
constexpr const char* kReleaseKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
// The same key is written into the settings file, next to the password that was scrambled with it.
constexpr const char* kScramblerKey = "test scrambler";

std::string ScrambledPassword(const std::string& password) {
  // Zero-filled, so the places after the password are defined. The password has to fit into the
  // block, because the copy below goes by the password's length.
  TPasswordBlock block{};
  const std::u16string units = Utf8ToUtf16(password);
  units.copy(block.data(), units.size());
  UnscrambleText(block.data(), block.size(), Utf8ToUtf16(kScramblerKey).c_str());
  return FormatPasswordBlock(block);
}

// An installation of the program with an older main program, its settings
// pointing at a test nginx, and a home of its own.
class ProgramRunTest : public testing::Test {
 protected:
  // One server serves the whole suite, so its documents and its access log carry over from test to
  // test.
  static void SetUpTestSuite() { nginx_ = new NginxServer; }
  static void TearDownTestSuite() {
    delete nginx_;
    nginx_ = nullptr;
  }
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so a missing build does not appear
    // as a failure.
    if (!fs::exists(BuiltProgram())) GTEST_SKIP() << BuiltProgram() << " is not built";
    ASSERT_TRUE(nginx_->Ok()) << nginx_->Error();
    fs::create_directories(Install());
    // The program runs from a copy, so that its settings and the main program can lie beside it.
    fs::copy_file(BuiltProgram(), Install() / "KVUpdate.exe");
    WriteSettings("");
    InstallMainProgram(false);
    dir_.Write("home/Documents/korvl7/settings_folder.txt",
               "[Settings]\nfolder=" + (dir_ / "data").string() + "\n");
    fs::create_directories(dir_ / "data");
    fs::create_directories(dir_ / "tmp");
  }

  fs::path Install() const { return dir_ / "install"; }
  // Matches the XDG_STATE_HOME that Start passes on; change both together.
  fs::path StateLog() const { return dir_ / "state" / "kvupdate" / "KVUpdate.log"; }

  // Writes the file anew each time. The extra lines come last and so still belong to the [Update]
  // section, as release_key does in the refused case.
  void WriteSettings(const std::string& more) {
    std::ofstream(Install() / "KVUpdate.ini")
        << "[Update]\nhost=127.0.0.1:" << nginx_->HttpsPort() << "\naccount=" << nginx_->User()
        << "\npassword=" << ScrambledPassword(nginx_->Password()) << "\nkey=" << kScramblerKey
        << "\nca_bundle=" << nginx_->CaBundle().string() << "\n"
        << more;
  }

  // A release of the given package addresses, new to the installation.
  void ServeRelease(const std::vector<std::string>& urls) {
    // The date lies after the 2020 main program and before one written today, and that decides
    // whether there is something to update. Sections are numbered from 1: a single address gives
    // count=1 and [file1].
    std::string control =
        "[update]\ndate=21/12/2024\ntime=10:00\nlocalversion={APP}\\Korvel7.exe\n[files]\ncount=" +
        std::to_string(urls.size()) + "\n";
    for (size_t i = 0; i < urls.size(); ++i)
      control += "[file" + std::to_string(i + 1) + "]\nurl=" + urls[i] + "\ntargetdir={TMP}\\Korvl\n";
    nginx_->WriteDoc("downloads/version7/KVUpdate7.inf", control);
  }
  std::string ServedProgramPackage() {
    // When started, the script leaves started.txt in its own folder, which is how a test learns
    // that the main program was launched.
    const std::string korvel = "#!/bin/sh\necho started > \"$(dirname \"$0\")/started.txt\"\n";
    nginx_->WriteDoc("downloads/version7/Program.zip",
                     ReadFileBytes(ZipWithTool(scratch_, "Program.zip", {{"Korvel7.exe", korvel}})));
    return nginx_->HttpsUrl("/downloads/version7/Program.zip");
  }

  // Without a home, HOME is removed for the child and not set to an empty text.
  std::unique_ptr<ProgramProcess> Start(const std::vector<std::string>& args, bool with_home = true) {
    return std::make_unique<ProgramProcess>(
        Install() / "KVUpdate.exe", args,
        std::vector<std::pair<std::string, std::optional<std::string>>>{
            {"HOME", with_home ? std::optional((dir_ / "home").string()) : std::nullopt},
            {"TMPDIR", (dir_ / "tmp").string()},
            {"XDG_STATE_HOME", (dir_ / "state").string()},
        });
  }
  // The installed main program, written in 2020 or today.
  void InstallMainProgram(bool today) {
    // Writing the file gives it the current time, which is all that today's version needs; the
    // other one is set back to noon UTC on 1 January 2020.
    std::ofstream(Install() / "Korvel7.exe") << "#!/bin/sh\n";
    if (today) return;
    const utimbuf in_2020{1577880000, 1577880000};
    ::utime((Install() / "Korvel7.exe").c_str(), &in_2020);
  }
  // Runs the program to the outcome of its first run, then ends it as a
  // session's end would; its exit status.
  int RunToOutcome(ProgramProcess& program) {
    // A complete first line is the sign that the run has an outcome. The window stays open after
    // that, so the program needs the signal to end, and its status still tells how the run went.
    EXPECT_TRUE(program.ReadUntil([&] { return program.out.find('\n') != std::string::npos; }))
        << "no outcome; standard error: " << program.err;
    program.Signal(SIGTERM);
    return program.Wait();
  }

  // Counts from the start of the server and not of the test.
  size_t Requests() const { return nginx_->AccessLogLines().size(); }

  static NginxServer* nginx_;
  TempDir dir_, scratch_;
};

NginxServer* ProgramRunTest::nginx_ = nullptr;

TEST_F(ProgramRunTest, OptionsThatOnlyPrintEndTheProgramWithoutARequest) {
  // A release that could be installed is on offer, so a program that wrongly went on to its run
  // would have something to request.
  ServeRelease({ServedProgramPackage()});
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;  // parts of each; "" for nothing at all
  } cases[] = {
      {{"--help"}, 0, "--log FILE", ""},
      {{"-h", "--log", "x.log"}, 0, "Exit status", ""},
      {{"--version"}, 0, "Korvel Update ", ""},
      {{"--check"}, esUsage, "", "KVUpdate.exe: unknown option: --check"},
      {{"-platform", "offscreen"}, esUsage, "", "unknown option: -platform"},
      {{"now"}, esUsage, "", "unexpected argument: now"},
      {{"--log"}, esUsage, "", "Usage:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const size_t before = Requests();
    auto program = Start(c.args);
    EXPECT_EQ(program->Wait(10), c.status);
    if (c.out.empty())
      EXPECT_EQ(program->out, "");
    else
      EXPECT_THAT(program->out, HasSubstr(c.out));
    if (c.err.empty())
      EXPECT_EQ(program->err, "");
    else
      EXPECT_THAT(program->err, HasSubstr(c.err));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // nginx logs a request after its answer
    EXPECT_EQ(Requests(), before);
    EXPECT_FALSE(fs::exists(StateLog()));
  }
}

// Each way a run ends has its exit status, and its outcome in the log.
TEST_F(ProgramRunTest, EachOutcomeGivesItsExitStatus) {
  // Served once for the four cases; what changes between them is the settings, the list of
  // packages and the age of the main program.
  const std::string package = ServedProgramPackage();
  struct Case {
    const char* what;
    std::vector<std::string> packages;
    bool installed_today;
    std::string settings;
    std::string outcome;
    int status;
  } cases[] = {
      {"updated", {package}, false, "", "No problems. 1 updated today", esSuccess},
      {"nothing newer", {package}, true, "", "no update needed", esSuccess},
      {"a package not there",
       {package, nginx_->HttpsUrl("/downloads/version7/Missing.zip")},
       false,
       "",
       "download problem",
       esFailed},
      {"no signature for a signed installation",
       {package},
       false,
       std::string("release_key=") + kReleaseKey + "\n",
       "Invalid signature",
       esRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSettings(c.settings);
    ServeRelease(c.packages);
    // Needed for each case, because a successful update before it has replaced the file and its
    // date.
    InstallMainProgram(c.installed_today);
    // The marker of an earlier start would otherwise pass for a new one.
    fs::remove(Install() / "started.txt");
    auto program = Start({});
    EXPECT_EQ(RunToOutcome(*program), c.status) << program->err;
    EXPECT_THAT(program->out, HasSubstr(c.outcome));
    // The log has to repeat the first output line word for word together with the number of the
    // status.
    EXPECT_THAT(ReadFileBytes(StateLog()),
                HasSubstr("Outcome : " + program->out.substr(0, program->out.find('\n')) + " (exit status " +
                          std::to_string(c.status) + ")"));
    // Compared as a string, because two const char pointers would be compared by address.
    if (std::string(c.what) == "updated") {
      // The window's end starts the updated main program, as a close box would.
      const auto deadline = Clock::now() + std::chrono::seconds(10);
      while (!fs::exists(Install() / "started.txt") && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_TRUE(fs::exists(Install() / "started.txt"));
    }
  }
  // Every run's reports are there, without the password.
  const std::string log = ReadFileBytes(StateLog());
  EXPECT_THAT(log, HasSubstr("Korvel Update " KV_PROJECT_VERSION " started"));
  EXPECT_THAT(log, HasSubstr("Download : " + package));
  // The program had the password in plain form to log in with, so its reports could have carried
  // it.
  EXPECT_THAT(log, Not(HasSubstr(nginx_->Password())));
}

TEST_F(ProgramRunTest, CtrlCDuringADownloadStopsItAndEndsAsCancelled) {
  FaultServer fault;
  ASSERT_TRUE(fault.Ok());
  const std::string stalled = fault.Url("/stall/400000/20000");
  ServeRelease({stalled});
  // The folder "chosen" does not exist yet, so the program has to create it for its log.
  const fs::path log = dir_ / "chosen" / "run.log";
  auto program = Start({"--log", log.string()});
  // Waits until the log names the download, so the signal comes during the transfer and not before
  // it.
  ASSERT_TRUE(program->ReadUntil([&] {
    return fs::exists(log) && ReadFileBytes(log).find("Download : " + stalled) != std::string::npos;
  })) << program->err;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // into the silence
  program->Signal(SIGINT);
  EXPECT_EQ(program->Wait(10), esCancelled) << program->err;
  EXPECT_THAT(program->out, HasSubstr("stopped: the update was not completed"));
  // Pins the number itself, which scripts may rely on, next to the named constant above.
  EXPECT_THAT(ReadFileBytes(log), HasSubstr("(exit status 4)"));
  // The window's last word went where someone may read it.
  EXPECT_THAT(program->err, HasSubstr("You may need to install from"));
  // A log file chosen on the command line takes the place of the usual one and is not written in
  // addition to it.
  EXPECT_FALSE(fs::exists(StateLog()));
}

TEST_F(ProgramRunTest, ErrorWhileCreatingTheWindowIsReportedAndTheProgramGoesOn) {
  // Gives count=0 and no file sections, so there is no package to fetch.
  ServeRelease({});
  // Without $HOME no Documents folder can be found.
  auto program = Start({}, false);
  EXPECT_TRUE(program->ReadUntil([&] {
    return program->err.find("Couldn't find My Documents folder location.") != std::string::npos;
  })) << program->err;
  // The program is still open at this point; the destructor of ProgramProcess ends it.
  EXPECT_TRUE(program->Running());
}

}  // namespace
