#include "platform/ProcessWait.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPollInterval{5};

std::optional<Clock::time_point> Deadline(std::optional<std::chrono::milliseconds> timeout) {
  // Beyond a year is no limit; it also keeps now + timeout from overflowing.
  if (!timeout || *timeout > std::chrono::hours(24 * 365)) return std::nullopt;
  return Clock::now() + *timeout;
}

std::optional<std::chrono::milliseconds> Remaining(std::optional<Clock::time_point> deadline) {
  if (!deadline) return std::nullopt;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

// poll()'s time-out: -1 for no limit.
int PollTimeout(std::optional<Clock::time_point> deadline) {
  const auto left = Remaining(deadline);
  return left ? static_cast<int>(std::min<int64_t>(left->count(), INT32_MAX)) : -1;
}

// Not our group or every process (pid <= 0), nor a number no process can have.
bool IsOneProcess(TProcessId id) { return id > 0 && id <= std::numeric_limits<pid_t>::max(); }

// kill(pid, 0) still succeeds for a zombie, which has ended all the same.
bool IsZombie(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t name_end = stat.rfind(')');
  return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] == 'Z';
}

}  // namespace

ProcessWait WaitForProcessEndByPolling(TProcessId id, std::optional<std::chrono::milliseconds> timeout) {
  if (!IsOneProcess(id)) return ProcessWait::NotWaitable;
  const pid_t pid = pid_t(id);
  const auto deadline = Deadline(timeout);
  bool first = true;
  while (true) {
    if (::kill(pid, 0) != 0) {
      // Another user's process is not ours to wait for; once we did wait, the
      // pid has gone to someone else, so ours has ended.
      return errno == EPERM && first ? ProcessWait::NotWaitable : ProcessWait::Ended;
    }
    if (IsZombie(pid)) return ProcessWait::Ended;
    first = false;
    if (deadline && Clock::now() >= *deadline) return ProcessWait::TimedOut;
    std::this_thread::sleep_for(kPollInterval);
  }
}

ProcessWait WaitForProcessEnd(TProcessId id, std::optional<std::chrono::milliseconds> timeout) {
  if (!IsOneProcess(id)) return ProcessWait::NotWaitable;
  const pid_t pid = pid_t(id);
  const auto deadline = Deadline(timeout);
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) {
    if (errno == ESRCH) return ProcessWait::Ended;
    if (errno == EPERM) return ProcessWait::NotWaitable;
    // ENOSYS on kernels before 5.3; out of descriptors or memory likewise.
    return WaitForProcessEndByPolling(pid, timeout);
  }
  // The descriptor becomes readable when the process ends.
  pollfd pfd{fd, POLLIN, 0};
  int n;
  do {
    n = ::poll(&pfd, 1, PollTimeout(deadline));
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n > 0) return ProcessWait::Ended;
  if (n == 0) return ProcessWait::TimedOut;
  return WaitForProcessEndByPolling(pid, Remaining(deadline));
}
