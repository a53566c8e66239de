#pragma once
#include <chrono>
#include <optional>

#include "platform/PlatformTypes.h"

enum class ProcessWait {
  Ended,        // the process has ended (also: there is no such process)
  NotWaitable,  // not ours to wait for (a pid <= 0, or no right to it): no wait at all
  TimedOut,     // still running when the time ran out
};

// Waits until the process `pid` has ended, without a time limit when
// `timeout` is empty. Neither the process nor anything else is signalled; a
// pid <= 0 (our group, every process) is refused at once.
ProcessWait WaitForProcessEnd(TProcessId pid,
                              std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// As WaitForProcessEnd, for a process that was running when this one started
// (the program that started it, say): a process numbered `pid` that started
// after this one got the number once that one had ended, and is not waited for.
ProcessWait WaitForEarlierProcessEnd(TProcessId pid,
                                     std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// The fallback where pidfd_open is missing: asks every few milliseconds
// whether the process still exists (a zombie counts as ended). Exposed so that
// it can be tested on systems that do not need it.
ProcessWait WaitForProcessEndByPolling(TProcessId pid, std::optional<std::chrono::milliseconds> timeout);
