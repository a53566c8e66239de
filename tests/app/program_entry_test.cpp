// The program itself, started as a user would: its entry and its error report.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path ProgramPath() {
  const char* build = std::getenv("KV_BUILD_DIR");
  return fs::path(build ? build : ".") / "bin" / "KVUpdate.exe";
}

struct Observed {
  std::string errors;          // what the program wrote on standard error
  bool still_running = false;  // after its error was reported
};

// Starts the program without $HOME (so no Documents folder can be found) and
// with toolkit options it must ignore, waits (bounded) for `wanted` on its
// standard error, then ends it.
Observed RunWithoutHome(const std::string& wanted) {
  Observed seen;
  int fds[2];
  if (::pipe(fds) != 0) return seen;
  const std::string program = ProgramPath().string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 2);
    ::close(fds[0]);
    ::close(fds[1]);
    ::unsetenv("HOME");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::execl(program.c_str(), program.c_str(), "-platform", "no-such-platform", "--check", nullptr);
    ::_exit(127);
  }
  ::close(fds[1]);
  for (int waited_ms = 0; waited_ms < 30000 && seen.errors.find(wanted) == std::string::npos;) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      char buffer[4096];
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;  // the program has gone
      seen.errors.append(buffer, static_cast<size_t>(n));
    } else {
      waited_ms += 100;
    }
  }
  ::close(fds[0]);
  int status = 0;
  seen.still_running = ::waitpid(pid, &status, WNOHANG) == 0;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return seen;
}

TEST(ProgramEntry, ErrorWhileCreatingTheWindowIsReportedAndTheProgramGoesOn) {
  if (!fs::exists(ProgramPath())) GTEST_SKIP() << ProgramPath() << " is not built";
  const Observed seen = RunWithoutHome("Couldn't find My Documents folder location.");
  EXPECT_NE(seen.errors.find("Couldn't find My Documents folder location."), std::string::npos)
      << seen.errors;
  // Alive: neither the error nor the ignored "-platform" option ended it.
  EXPECT_TRUE(seen.still_running) << seen.errors;
}

}  // namespace
