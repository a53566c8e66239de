#include "platform/ProcessWait.h"

#include <windows.h>

#include <thread>

namespace {

struct Handle {
  HANDLE h;
  ~Handle() {
    if (h) CloseHandle(h);
  }
};

// A process that is gone has no handle to open: the system answers that the
// id is invalid. No right to it is the other refusal.
HANDLE OpenForWaiting(TProcessId pid, ProcessWait& refusal) {
  HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
  if (!h) refusal = GetLastError() == ERROR_INVALID_PARAMETER ? ProcessWait::Ended : ProcessWait::NotWaitable;
  return h;
}

ULONGLONG CreationTime(HANDLE process) {
  FILETIME created{}, ended, kernel, user;
  if (!GetProcessTimes(process, &created, &ended, &kernel, &user)) return 0;
  return (ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

ProcessWait WaitForProcessEnd(TProcessId pid, std::optional<std::chrono::milliseconds> timeout) {
  if (pid <= 0) return ProcessWait::NotWaitable;
  ProcessWait refusal = ProcessWait::Ended;
  Handle process{OpenForWaiting(pid, refusal)};
  if (!process.h) return refusal;
  const DWORD ms = timeout ? DWORD(std::min<long long>(timeout->count(), INFINITE - 1)) : INFINITE;
  switch (WaitForSingleObject(process.h, ms)) {
    case WAIT_OBJECT_0:
      return ProcessWait::Ended;
    case WAIT_TIMEOUT:
      return ProcessWait::TimedOut;
    default:
      return ProcessWait::NotWaitable;
  }
}

ProcessWait WaitForEarlierProcessEnd(TProcessId pid, std::optional<std::chrono::milliseconds> timeout) {
  if (pid <= 0) return ProcessWait::NotWaitable;
  ProcessWait refusal = ProcessWait::Ended;
  Handle process{OpenForWaiting(pid, refusal)};
  if (!process.h) return refusal;
  // The handle holds the process: a later one has the number of one that ended.
  const ULONGLONG theirs = CreationTime(process.h), ours = CreationTime(GetCurrentProcess());
  if (theirs && ours && theirs > ours) return ProcessWait::Ended;
  return WaitForProcessEnd(pid, timeout);
}

ProcessWait WaitForProcessEndByPolling(TProcessId pid, std::optional<std::chrono::milliseconds> timeout) {
  if (pid <= 0) return ProcessWait::NotWaitable;
  ProcessWait refusal = ProcessWait::Ended;
  Handle process{OpenForWaiting(pid, refusal)};
  if (!process.h) return refusal;
  const auto deadline =
      timeout ? std::chrono::steady_clock::now() + *timeout : std::chrono::steady_clock::time_point::max();
  for (;;) {
    // Not the exit code: a program may end with the code that means "still active".
    const DWORD state = WaitForSingleObject(process.h, 0);
    if (state == WAIT_OBJECT_0) return ProcessWait::Ended;
    if (state != WAIT_TIMEOUT) return ProcessWait::NotWaitable;
    if (std::chrono::steady_clock::now() >= deadline) return ProcessWait::TimedOut;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
