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
#include <sstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPollInterval{5};
constexpr std::chrono::milliseconds kEarlierCheck{100};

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

std::string StatText(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// kill(pid, 0) still succeeds for a zombie, which has ended all the same.
bool IsZombie(pid_t pid) {
  const std::string stat = StatText(pid);
  const size_t name_end = stat.rfind(')');
  return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] == 'Z';
}

// When the process started, in clock ticks since boot (the 22nd field of its stat).
std::optional<unsigned long long> StartTicks(pid_t pid) {
  const std::string stat = StatText(pid);
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string field;
  for (int n = 3; n < 22; ++n) fields >> field;
  unsigned long long ticks = 0;
  if (!(fields >> ticks)) return std::nullopt;
  return ticks;
}

// Process numbers are reused, the sooner the busier the system: a process
// that started after us is not one that was running before.
bool StartedAfterUs(pid_t pid) {
  const auto theirs = StartTicks(pid), ours = StartTicks(::getpid());
  return theirs && ours && *theirs > *ours;
}

// Waits on a pidfd; closes it.
ProcessWait WaitOnDescriptor(int fd, pid_t pid, std::optional<Clock::time_point> deadline) {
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
  return WaitOnDescriptor(fd, pid, deadline);
}

ProcessWait WaitForEarlierProcessEnd(TProcessId id, std::optional<std::chrono::milliseconds> timeout) {
  if (!IsOneProcess(id)) return ProcessWait::NotWaitable;
  const pid_t pid = pid_t(id);
  const auto deadline = Deadline(timeout);
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  const int open_error = errno;
  // Asked once the descriptor holds the process: the process read is then the
  // one it names, or that one has ended.
  if (StartedAfterUs(pid)) {
    if (fd >= 0) ::close(fd);
    return ProcessWait::Ended;
  }
  if (fd >= 0) return WaitOnDescriptor(fd, pid, deadline);
  if (open_error == ESRCH) return ProcessWait::Ended;
  if (open_error == EPERM) return ProcessWait::NotWaitable;
  // Without a descriptor the number can change hands while we poll.
  for (bool waited = false;; waited = true) {
    const auto left = Remaining(deadline);
    const ProcessWait wait =
        WaitForProcessEndByPolling(pid, left ? std::min(*left, kEarlierCheck) : kEarlierCheck);
    if (wait == ProcessWait::NotWaitable && waited) return ProcessWait::Ended;  // now another user's
    if (wait != ProcessWait::TimedOut) return wait;
    if (StartedAfterUs(pid)) return ProcessWait::Ended;
    if (deadline && Clock::now() >= *deadline) return ProcessWait::TimedOut;
  }
}
