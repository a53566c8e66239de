#include "platform/ProcessWait.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>

namespace {

using std::chrono::milliseconds;
using WaitFunction = ProcessWait (*)(TProcessId, std::optional<milliseconds>);

// Long enough that a forgotten wait shows as a failure, short for a test.
constexpr milliseconds kGuard{3000};

// A child of ours that ends by itself after a short sleep, or lives until killed.
pid_t StartChild(bool ends_soon) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (ends_soon) {
      ::usleep(100 * 1000);
      ::_exit(0);
    }
    while (true) ::pause();
  }
  return pid;
}

// A pid that was just freed: our child, ended and reaped.
pid_t GonePid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

bool HasEnded(pid_t child) {
  int status = 0;
  return ::waitpid(child, &status, WNOHANG) == child;
}

class WaitForProcess : public ::testing::TestWithParam<WaitFunction> {};

TEST_P(WaitForProcess, WaitsForAChildThatEndsAfterAWhile) {
  const pid_t child = StartChild(true);
  ASSERT_GT(child, 0);
  ASSERT_EQ(GetParam()(child, kGuard), ProcessWait::Ended);
  // An ended child not yet reaped (a zombie) counts as ended, also without a limit.
  EXPECT_EQ(GetParam()(child, std::nullopt), ProcessWait::Ended);
  EXPECT_TRUE(HasEnded(child));  // it really had ended: reaped here
}

TEST_P(WaitForProcess, TimesOutWhileTheProcessRuns) {
  const pid_t child = StartChild(false);
  ASSERT_GT(child, 0);
  EXPECT_EQ(GetParam()(child, milliseconds(30)), ProcessWait::TimedOut);
  EXPECT_EQ(GetParam()(child, milliseconds(0)), ProcessWait::TimedOut);
  EXPECT_EQ(GetParam()(child, milliseconds(-5)), ProcessWait::TimedOut);
  EXPECT_FALSE(HasEnded(child));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST_P(WaitForProcess, ReturnsAtOnceForAProcessThatIsGone) {
  EXPECT_EQ(GetParam()(GonePid(), kGuard), ProcessWait::Ended);
}

// 0 is our process group and -1 every process we may signal: neither is ever
// waited for (nor, as the kill(pid, 0) probe would, asked about).
TEST_P(WaitForProcess, RefusesPidsOfZeroAndBelow) {
  for (pid_t pid : {0, -1, -2, INT_MIN}) EXPECT_EQ(GetParam()(pid, kGuard), ProcessWait::NotWaitable) << pid;
}

INSTANTIATE_TEST_SUITE_P(PidfdAndPolling, WaitForProcess,
                         ::testing::Values(&WaitForProcessEnd, &WaitForProcessEndByPolling),
                         [](const auto& info) { return info.index == 0 ? "pidfd" : "polling"; });

TEST(WaitForProcessEndByPolling, AnotherUsersProcessIsNotWaitedFor) {
  if (::kill(1, 0) == 0 || errno != EPERM) GTEST_SKIP() << "process 1 is ours to signal here";
  EXPECT_EQ(WaitForProcessEndByPolling(1, kGuard), ProcessWait::NotWaitable);
}

}  // namespace
