#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/ProcessWait.h"

namespace {

using namespace std::chrono_literals;

// The child: this test program again, running only the disabled case below.
TEST(ProcessWaitChild, DISABLED_SleepsForItsTime) {
  // Without the variable the case ends at once.
  const char* ms = std::getenv("KV_CHILD_SLEEP_MS");
  std::this_thread::sleep_for(std::chrono::milliseconds(ms ? std::atoi(ms) : 0));
}

struct Child {
  PROCESS_INFORMATION info{};
  explicit Child(int sleep_ms) {
    // Must be set before the start: the child is given no environment block of its own and so
    // inherits ours.
    _putenv_s("KV_CHILD_SLEEP_MS", std::to_string(sleep_ms).c_str());
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line =
        L"\"" + std::wstring(self) +
        L"\" --gtest_also_run_disabled_tests --gtest_filter=ProcessWaitChild.DISABLED_SleepsForItsTime";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // literal.
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info))
      ADD_FAILURE() << "cannot start the child: " << GetLastError();
  }
  ~Child() {
    // The handle is still null when the start failed, and then there is nothing to end or close.
    if (!info.hProcess) return;
    TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
  }
  pid_t pid() const { return pid_t(info.dwProcessId); }
  // A wait of zero only asks: a timeout means that the process has not ended.
  bool Running() const { return WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT; }
};

using Wait = ProcessWait (*)(TProcessId, std::optional<std::chrono::milliseconds>);
class ProcessWaitWindows : public ::testing::TestWithParam<Wait> {};

TEST_P(ProcessWaitWindows, WaitsForARunningProgramUntilItEnds) {
  // 1500 ms leaves the 50 ms wait ample room to time out while the child still sleeps.
  Child child(1500);
  ASSERT_TRUE(child.Running());
  EXPECT_EQ(GetParam()(child.pid(), 50ms), ProcessWait::TimedOut);
  EXPECT_TRUE(child.Running());
  EXPECT_EQ(GetParam()(child.pid(), std::nullopt), ProcessWait::Ended);
  EXPECT_FALSE(child.Running());
}

TEST_P(ProcessWaitWindows, AnEndedProgramAndImpossibleIdsNeedNoWait) {
  Child child(0);
  // Bounded to 30 seconds, so a child that hangs fails the test and does not block it.
  ASSERT_EQ(WaitForSingleObject(child.info.hProcess, 30000), WAIT_OBJECT_0);
  // The handle held here keeps the ended process's id taken; it has ended all the same.
  EXPECT_EQ(GetParam()(child.pid(), 10ms), ProcessWait::Ended);
  for (pid_t pid : {0, -1}) EXPECT_EQ(GetParam()(pid, 10ms), ProcessWait::NotWaitable) << pid;
}

// Each case runs once per function, under the names Waiting and Polling, so both must keep the
// same rules.
INSTANTIATE_TEST_SUITE_P(BothWays, ProcessWaitWindows,
                         ::testing::Values(&WaitForProcessEnd, &WaitForProcessEndByPolling),
                         [](const auto& info) { return info.index == 0 ? "Waiting" : "Polling"; });

// Ids are reused: a program that started after the waiter holds the id of
// one that ended, which is all it was asked to wait for.
TEST(WaitForEarlierProcessEnd, AProgramStartedLaterIsNotWaitedFor) {
  Child later(30000);
  ASSERT_TRUE(later.Running());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForEarlierProcessEnd(later.pid(), 10000ms), ProcessWait::Ended);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5000ms);
  EXPECT_TRUE(later.Running());
  EXPECT_EQ(WaitForEarlierProcessEnd(0, 10ms), ProcessWait::NotWaitable);
}

}  // namespace
