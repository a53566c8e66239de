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

// Process numbers are reused, soon on a busy system (32768 of them here): the
// process a restart helper is told to wait for may have ended and its number
// gone to another before the helper asks. A waiter started before a process
// that holds the number now does not wait for that one, but does for one that
// was running before it started.
TEST(WaitForEarlierProcessEnd, WaitsOnlyForAProcessThatStartedBeforeTheWaiter) {
  // Start times are counted in clock ticks of 10 ms.
  auto next_tick = [] { ::usleep(30 * 1000); };
  const pid_t earlier = StartChild(false);
  ASSERT_GT(earlier, 0);
  next_tick();
  int ask[2], answer[2];
  ASSERT_EQ(::pipe(ask), 0);
  ASSERT_EQ(::pipe(answer), 0);
  const pid_t waiter = ::fork();
  if (waiter == 0) {
    ::close(ask[1]);  // so that the test's close ends the loop
    struct {
      pid_t pid;
      int ms;
    } request;
    while (::read(ask[0], &request, sizeof request) == sizeof request) {
      const int got = int(WaitForEarlierProcessEnd(request.pid, milliseconds(request.ms)));
      if (::write(answer[1], &got, sizeof got) != sizeof got) break;
    }
    ::_exit(0);
  }
  ASSERT_GT(waiter, 0);
  ::close(ask[0]);
  next_tick();
  const pid_t later = StartChild(false);
  ASSERT_GT(later, 0);
  auto wait = [&](pid_t pid, int ms) {
    const struct {
      pid_t pid;
      int ms;
    } request{pid, ms};
    int got = -1;
    EXPECT_EQ(::write(ask[1], &request, sizeof request), ssize_t(sizeof request));
    EXPECT_EQ(::read(answer[0], &got, sizeof got), ssize_t(sizeof got));
    return ProcessWait(got);
  };
  EXPECT_EQ(wait(later, int(kGuard.count())), ProcessWait::Ended);
  EXPECT_EQ(wait(earlier, 50), ProcessWait::TimedOut);
  ::kill(earlier, SIGKILL);
  EXPECT_EQ(wait(earlier, int(kGuard.count())), ProcessWait::Ended);
  EXPECT_EQ(wait(0, 50), ProcessWait::NotWaitable);
  for (pid_t child : {earlier, later}) {  // the later one holds the end we close too
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  ::close(ask[1]);
  ::waitpid(waiter, nullptr, 0);
  for (int fd : {answer[0], answer[1]}) ::close(fd);
}

}  // namespace
