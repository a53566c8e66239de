// A real restart: an application fetches an update of its own file from
// nginx, hands over to the helper embedded in the engine and ends; the helper
// replaces the file once the application is gone and starts it again.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "tests/engine/RestartTestSupport.h"
#include "tests/peers/NginxServer.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;

namespace {

// Runs a program in `folder` with its output going to `out`; its pid.
pid_t StartIn(const std::vector<std::string>& argv, const fs::path& folder, const fs::path& out) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(fd, 1), dup2(fd, 2);
    if (chdir(folder.c_str()) != 0) _exit(127);
    std::vector<char*> raw;
    for (auto a : argv) raw.push_back(strdup(a.c_str()));
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
  }
  return pid;
}

bool HasLine(const fs::path& log, const std::string& text) {
  const auto lines = Lines(log);
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.ends_with(text + "\r"); });
}

TEST(RestartEndToEnd, TheHelperReplacesTheRunningApplicationsFileAndStartsItAgain) {
  ScopedEnv no_proxy("https_proxy", std::nullopt), no_all_proxy("all_proxy", std::nullopt);
  NginxServer nginx;
  ASSERT_TRUE(nginx.Ok()) << nginx.Error();
  TempDir dir;
  const fs::path app = dir / "My App";
  const fs::path log = dir / "logs/update.log";
  dir.Write("My App/app.bin", "old application");
  chmod((app / "app.bin").c_str(), 0750);
  // The program started again writes its arguments, its folder and the file it would run from.
  const fs::path marker = dir / "restarted";
  dir.Write("bin/marker",
            "#!/bin/sh\n{ for a in \"$@\"; do echo \"$a\"; done; pwd; cat app.bin; echo; } > '" +
                marker.string() + ".part' && mv '" + marker.string() + ".part' '" + marker.string() + "'\n");
  chmod((dir / "bin/marker").c_str(), 0755);
  nginx.WriteDoc("rel/app.bin_NEW", "new application");
  nginx.WriteDoc("downloads/version7/KVUpdate7.inf",
                 "[application]\nappupdate=1\nappname=" + (dir / "bin/marker").string() +
                     "\nappparam=--restarted \"by the helper\"\nappcomps=app.bin_NEW\nsilentrestart=1\n"
                     "[files]\ncount=1\n[file1]\nurl=" +
                     nginx.HttpsUrl("/rel/app.bin_NEW") + "\ndescr=the application\n");

  ScopedEnv home("HOME", (dir / "home").string()), config("XDG_CONFIG_HOME", std::nullopt),
      tmpdir("TMPDIR", (dir / "tmp").string());
  fs::create_directories(dir / "tmp");
  const pid_t application = StartIn({KV_RESTART_TEST_APP, nginx.HttpsUrl("/downloads/version7/KVUpdate7.inf"),
                                     nginx.CaBundle().string(), log.string()},
                                    app, dir / "application.out");
  int status = 0;
  ASSERT_EQ(waitpid(application, &status, 0), application);
  const auto ended = fs::file_time_type::clock::now();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << status << " " << ReadFileBytes(dir / "application.out") << ReadFileBytes(log);

  ASSERT_TRUE(WaitForFile(marker)) << ReadFileBytes(log);
  for (int i = 0; i < 500 && !HasLine(log, "UPD has EXE restarted"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_THAT(Lines(marker), ElementsAre("--restarted", "by the helper", app.string(), "new application"));
  EXPECT_EQ(ReadFileBytes(app / "app.bin"), "new application");
  struct stat st {};
  ASSERT_EQ(stat((app / "app.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_GE(fs::last_write_time(app / "app.bin"), ended) << "replaced while the application ran";
  // WUPDATE.INI told the helper where the log is, and is gone.
  EXPECT_FALSE(fs::exists(dir / "home/Documents/WUPDATE.INI"));
  EXPECT_FALSE(fs::exists(dir / "home/Documents/WUPDATE.LOG"));
  const std::string tmp = (dir / "tmp").string() + "/kvupdate-" + std::to_string(geteuid()) + "/";
  EXPECT_TRUE(HasLine(log, "[962] Found application component : app.bin_NEW (Status:0) (Error:0)"));
  EXPECT_TRUE(HasLine(log, "[000] UPD v2.0.4.0 started"));
  EXPECT_TRUE(
      HasLine(log, "[000] Upd copying file : " + tmp + "app.bin_NEW to " + app.string() + "/app.bin"));
  EXPECT_TRUE(
      HasLine(log, "[000] UPD restart " + (dir / "bin/marker").string() + " --restarted \"by the helper\""));
  EXPECT_TRUE(HasLine(log, "[000] UPD has EXE restarted")) << ReadFileBytes(log);
}

}  // namespace
