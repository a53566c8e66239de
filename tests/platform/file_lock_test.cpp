// The lock one process at a time holds on a file: refused to a second holder,
// in this process or another, free again when its holder lets go or is
// killed, and never kept by a program its holder starts.
#include "platform/FileLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "tests/support/TempDir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The child: this test program again, running only the disabled case below.
// With KV_LOCK_PATH set it takes that lock first; it says so in the file
// KV_LOCK_READY and then waits to be killed.
TEST(FileLockChild, DISABLED_HoldsTheLockUntilKilled) {
  std::optional<TFileLock> held;
  if (const char* path = std::getenv("KV_LOCK_PATH")) {
    held = TFileLock::TryAcquire(path);
    ASSERT_TRUE(held);
  }
  if (FILE* ready = std::fopen(std::getenv("KV_LOCK_READY"), "w")) std::fclose(ready);
  std::this_thread::sleep_for(120s);
}

class Child {
 public:
  // `lock`: the lock the child takes, or empty; `inherit`: whether it gets
  // every descriptor or handle of this process that may be inherited.
  Child(const fs::path& lock, const fs::path& ready, bool inherit) : ready_(ready) {
    const std::string filter =
        "--gtest_also_run_disabled_tests --gtest_filter=FileLockChild.DISABLED_HoldsTheLockUntilKilled";
#ifdef _WIN32
    _putenv_s("KV_LOCK_PATH", lock.empty() ? "" : lock.string().c_str());
    _putenv_s("KV_LOCK_READY", ready.string().c_str());
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" " + std::wstring(filter.begin(), filter.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, inherit, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info_))
      ADD_FAILURE() << "cannot start the child: " << GetLastError();
#else
    (void)inherit;  // exec keeps every descriptor without close-on-exec
    pid_ = fork();
    if (pid_ == 0) {
      if (lock.empty())
        unsetenv("KV_LOCK_PATH");
      else
        setenv("KV_LOCK_PATH", lock.c_str(), 1);
      setenv("KV_LOCK_READY", ready.c_str(), 1);
      execl("/proc/self/exe", "file_lock_test", "--gtest_also_run_disabled_tests",
            "--gtest_filter=FileLockChild.DISABLED_HoldsTheLockUntilKilled", nullptr);
      _exit(127);
    }
#endif
  }
  ~Child() { Kill(); }

  bool WaitUntilReady() const {
    for (auto waited = 0ms; waited < 30s; waited += 20ms) {
      if (fs::exists(ready_)) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  void Kill() {
#ifdef _WIN32
    if (!info_.hProcess) return;
    TerminateProcess(info_.hProcess, 1);
    WaitForSingleObject(info_.hProcess, INFINITE);
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
    info_ = {};
#else
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
#endif
  }

 private:
  fs::path ready_;
#ifdef _WIN32
  PROCESS_INFORMATION info_{};
#else
  pid_t pid_ = 0;
#endif
};

TEST(FileLock, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
  const TempDir dir;
  const std::string path = (dir / "run.lock").string();
  std::optional<TFileLock> first = TFileLock::TryAcquire(path);
  ASSERT_TRUE(first);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_FALSE(TFileLock::TryAcquire(path));
  // A lock moved to another owner is still held.
  std::optional<TFileLock> moved = std::move(first);
  first.reset();
  EXPECT_FALSE(TFileLock::TryAcquire(path));
  moved.reset();
  EXPECT_TRUE(TFileLock::TryAcquire(path));
  EXPECT_TRUE(fs::exists(path));  // the file stays for the next holder
}

TEST(FileLock, ALockFileThatCannotBeMadeIsAnErrorNotATakenLock) {
  const TempDir dir;
  const std::string path = (dir / "no such folder" / "run.lock").string();
  EXPECT_THROW(TFileLock::TryAcquire(path), std::system_error);
}

TEST(FileLock, ALockHeldByAKilledProcessIsFreeAgain) {
  const TempDir dir;
  const fs::path lock = dir / "run.lock";
  Child child(lock, dir / "ready", false);
  ASSERT_TRUE(child.WaitUntilReady());
  EXPECT_FALSE(TFileLock::TryAcquire(lock.string()));
  child.Kill();
  EXPECT_TRUE(TFileLock::TryAcquire(lock.string()));
}

TEST(FileLock, AProgramStartedByTheHolderDoesNotKeepTheLock) {
  const TempDir dir;
  const fs::path lock = dir / "run.lock";
  std::optional<TFileLock> held = TFileLock::TryAcquire(lock.string());
  ASSERT_TRUE(held);
  Child child({}, dir / "ready", true);
  ASSERT_TRUE(child.WaitUntilReady());
  held.reset();
  // The child still runs, and the lock is free.
  EXPECT_TRUE(TFileLock::TryAcquire(lock.string()));
}

}  // namespace
