// Two updaters started on one installation: the second finds the first at
// work, says so and leaves everything (the folders, the server) alone; a
// killed updater leaves the installation free for the next one.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileLock.h"
#include "tests/peers/NginxServer.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The real program, started as a user would, with its standard output read here.
class TUpdater {
 public:
  TUpdater(const fs::path& program, const std::map<std::string, std::string>& environment) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> entries;
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      execle(program.c_str(), program.c_str(), nullptr, envp.data());
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
  }
  ~TUpdater() {
    Kill();
    if (out_ >= 0) close(out_);
  }

  // The first line it prints, the outcome of its run; empty when none came in time.
  std::string Outcome() {
    std::string text;
    for (auto waited = 0ms; waited < 30s && text.find('\n') == std::string::npos;) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) {
        waited += 100ms;
        continue;
      }
      char buffer[512];
      const ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, size_t(n));
    }
    return text.substr(0, text.find('\n'));
  }

  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  int out_ = -1;
};

// Every file and folder below `root`, with its size and time of change.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> seen;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    lstat(entry.path().c_str(), &st);
    seen[entry.path().string()] = std::to_string(st.st_size) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
                                  std::to_string(st.st_ctim.tv_nsec);
  }
  return seen;
}

class TwoUpdatersTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nginx_.Ok()) << nginx_.Error();
    const char* build = std::getenv("KV_BUILD_DIR");
    const fs::path program = fs::path(build ? build : ".") / "bin" / "KVUpdate.exe";
    ASSERT_TRUE(fs::exists(program)) << program;

    // A release dated now whose run stops at a message box: the first
    // updater holds the installation for as long as the box is open.
    char date[32], time_text[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%d/%m/%Y", std::localtime(&now));
    std::strftime(time_text, sizeof time_text, "%H:%M", std::localtime(&now));
    nginx_.WriteDoc(
        "downloads/version7/KVUpdate7.inf",
        std::string("[update]\ndate=") + date + "\ntime=" + time_text +
            "\nlocalversion={APP}\\Korvel7.exe\n\n[action]\nmsg=Please wait\n\n[files]\ncount=1\n\n"
            "[file1]\nurl=" +
            nginx_.HttpsUrl("/downloads/version7/korvel7-program.zip") + "\ntargetdir={TMP}\\Korvl\n");

    fs::create_directories(root_ / "app");
    fs::copy_file(program, root_ / "app/KVUpdate.exe");
    WriteFile(root_ / "app/KVUpdate.ini", "[Update]\nhost=127.0.0.1:" + std::to_string(nginx_.HttpsPort()) +
                                              "\nca_bundle=" + nginx_.CaBundle().string() + "\n");
    WriteFile(root_ / "app/Korvel7.exe", "Korvel Tools 7.0\n");
    fs::last_write_time(root_ / "app/Korvel7.exe", fs::file_time_type::clock::now() - 48h);
    WriteFile(root_ / "home/Documents/korvl7/settings_folder.txt",
              "[Settings]\nfolder=" + (root_ / "data").string() + "\n");
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "tmp");
    fs::create_directories(root_ / "runtime");
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
  }

  std::map<std::string, std::string> Environment() const {
    return {{"HOME", (root_ / "home").string()},
            {"TMPDIR", (root_ / "tmp").string()},
            {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
            // Each updater logs what it did: outside what the test watches.
            {"XDG_STATE_HOME", logs_.path().string()},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"PATH", "/usr/local/bin:/usr/bin:/bin"}};
  }
  fs::path PrivateTemp() const { return root_ / "tmp" / ("kvupdate-" + std::to_string(geteuid())); }
  // The lock files in the private temporary folder.
  std::vector<fs::path> Locks() const {
    std::vector<fs::path> locks;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(PrivateTemp(), ec))
      if (entry.path().extension() == ".lock") locks.push_back(entry.path());
    return locks;
  }
  int ControlFileFetches() const {
    int n = 0;
    for (const std::string& line : nginx_.AccessLogLines())
      if (line.find("KVUpdate7.inf") != std::string::npos) ++n;
    return n;
  }
  // Waits until the first updater has fetched the control file for its run
  // (after its check) and nothing changes any more: it shows the message.
  bool WaitForTheMessage() const {
    for (auto waited = 0ms; waited < 30s; waited += 300ms) {
      const std::map<std::string, std::string> before = Snapshot(root_);
      std::this_thread::sleep_for(300ms);
      if (ControlFileFetches() >= 2 && Snapshot(root_) == before) return true;
    }
    return false;
  }

  NginxServer nginx_;
  TempDir scratch_, logs_;
  fs::path root_ = scratch_.path();
};

TEST_F(TwoUpdatersTest, TheSecondSaysAnUpdateIsRunningAndTouchesNothingAndAKilledFirstFreesTheInstallation) {
  TUpdater first(root_ / "app/KVUpdate.exe", Environment());
  ASSERT_TRUE(WaitForTheMessage()) << "the first updater did not reach its message";
  const std::vector<fs::path> locks = Locks();
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_FALSE(TFileLock::TryAcquire(locks[0].string()));

  const std::map<std::string, std::string> before = Snapshot(root_);
  const int fetches = ControlFileFetches();
  {
    TUpdater second(root_ / "app/KVUpdate.exe", Environment());
    EXPECT_EQ(second.Outcome(), "An update of this installation is already running");
  }
  EXPECT_EQ(Snapshot(root_), before);
  EXPECT_EQ(ControlFileFetches(), fetches);
  EXPECT_NE(ReadFileBytes(logs_ / "kvupdate/KVUpdate.log")
                .find("Outcome : An update of this installation is already running (exit status 1)"),
            std::string::npos);

  first.Kill();
  EXPECT_TRUE(TFileLock::TryAcquire(locks[0].string()));
}

}  // namespace
