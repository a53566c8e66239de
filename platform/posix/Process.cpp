#include "platform/Process.h"
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/DescriptorSweep.h"
#include "platform/ProgramSearch.h"

namespace {

// Where the child reports a failed step: the write end of a close-on-exec
// pipe, moved to this number just before exec.
constexpr int kReportFd = 3;

// Everything the child needs, made before fork: between fork and exec the
// child of a threaded process may only make async-signal-safe calls.
struct PreparedLaunch {
  std::string program;  // absolute
  std::vector<char*> argv;
  const char* working_folder = nullptr;
  const char* append_output = nullptr;
  bool detached = false;
};

// 0, or the errno that says why the program cannot be started.
int Prepare(const ProgramLaunch& launch, bool detached, PreparedLaunch& out) {
  if (launch.args.empty()) return EINVAL;
  const std::string& name = launch.args.front();
  if (name.empty()) return ENOENT;
  if (name.find('/') == std::string::npos) {
    out.program = FindProgram(name);
    if (out.program.empty()) return ENOENT;
  } else {
    // Absolute, so that a working folder does not change which file it names.
    std::error_code ec;
    out.program = std::filesystem::absolute(name, ec).string();
    if (ec) return ec.value();
  }
  for (const std::string& a : launch.args) out.argv.push_back(const_cast<char*>(a.c_str()));
  out.argv.push_back(nullptr);
  if (!launch.working_folder.empty()) out.working_folder = launch.working_folder.c_str();
  if (!launch.append_output.empty()) out.append_output = launch.append_output.c_str();
  out.detached = detached;
  return 0;
}

// A pipe whose ends are above 0-2, so that the child's redirections never
// land on them.
int OpenReportPipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  for (int i = 0; i < 2; ++i) {
    if (fds[i] >= kReportFd) continue;
    const int moved = ::fcntl(fds[i], F_DUPFD_CLOEXEC, kReportFd);
    const int err = errno;
    ::close(fds[i]);
    fds[i] = moved;
    if (moved < 0) {
      if (fds[1 - i] >= 0) ::close(fds[1 - i]);
      return err;
    }
  }
  return 0;
}

// 0 when the write end closed without a word, that is, exec succeeded.
int ReadReport(int fd) {
  int err = 0;
  ssize_t got;
  do {
    got = ::read(fd, &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got == 0) return 0;
  return got == static_cast<ssize_t>(sizeof err) && err != 0 ? err : EIO;
}

pid_t WaitForChild(pid_t pid, int& status) {
  pid_t got;
  do {
    got = ::waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  return got;
}

// Blocks every signal from before fork until the child has reset its
// handlers, so that none of ours runs in the child.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old_);
  }
  ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

// ---- In the child: async-signal-safe calls only ----

[[noreturn]] void ReportAndExit(int report_fd, int err) {
  [[maybe_unused]] ssize_t n = ::write(report_fd, &err, sizeof err);
  ::_exit(127);
}

void ResetSignals() {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  // Also signals we ignore (SIGPIPE above all) would stay ignored across exec.
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Makes `fd` (just opened, close-on-exec) the descriptor `target`; false with errno set.
bool Install(int fd, int target) {
  if (fd < 0) return false;
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  if (::dup2(fd, target) < 0) return false;
  ::close(fd);
  return true;
}

[[noreturn]] void ExecChild(const PreparedLaunch& p, int report_fd) {
  if (p.detached) ::setsid();
  ResetSignals();
  if (p.working_folder && ::chdir(p.working_folder) != 0) ReportAndExit(report_fd, errno);
  if (p.detached && !Install(::open("/dev/null", O_RDONLY | O_CLOEXEC), STDIN_FILENO))
    ReportAndExit(report_fd, errno);
  if (p.append_output &&
      !Install(::open(p.append_output, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666), STDOUT_FILENO))
    ReportAndExit(report_fd, errno);
  if (report_fd != kReportFd) {
    if (::dup3(report_fd, kReportFd, O_CLOEXEC) < 0) ReportAndExit(report_fd, errno);
    report_fd = kReportFd;
  }
  CloseDescriptorsFrom(kReportFd + 1);
  ::execv(p.program.c_str(), p.argv.data());
  ReportAndExit(report_fd, errno);
}

// Forks and execs the prepared program as our child: its pid in `child`
// (-1 when there is none), and 0 once exec has succeeded, else the errno of
// the step that failed. A child whose exec failed is still ours to reap.
int ForkAndExec(const PreparedLaunch& p, pid_t& child) {
  child = -1;
  int report[2];
  if (const int err = OpenReportPipe(report)) return err;
  int fork_error;
  {
    SignalsBlocked blocked;
    child = ::fork();
    fork_error = errno;
    if (child == 0) ExecChild(p, report[1]);
  }
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    return fork_error;
  }
  return ReadReport(report[0]);
}
}  // namespace

std::string StartFailureText(int error) { return std::strerror(error); }

int StartDetached(const ProgramLaunch& launch) {
  PreparedLaunch p;
  if (const int err = Prepare(launch, true, p)) return err;
  int report[2];
  if (const int err = OpenReportPipe(report)) return err;
  pid_t child;
  int fork_error;
  {
    SignalsBlocked blocked;
    child = ::fork();
    fork_error = errno;
    if (child == 0) {
      // The intermediate child ends at once; its child, the program, is
      // adopted by init (or our subreaper) and never becomes our zombie.
      ::close(report[0]);
      const pid_t grandchild = ::fork();
      if (grandchild == 0) ExecChild(p, report[1]);
      if (grandchild < 0) ReportAndExit(report[1], errno);
      ::_exit(0);
    }
  }
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    return fork_error;
  }
  int status = 0;
  // Not reaped: SIGCHLD is ignored and the system reaped it; the report says all.
  const bool reaped = WaitForChild(child, status) == child;
  // Blocks until the program's exec (end of file) or its failure report.
  const int err = ReadReport(report[0]);
  if (err != 0) return err;
  // Silent, yet not ended normally: killed before it could start the program.
  const bool intermediate_ok = !reaped || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return intermediate_ok ? 0 : ECHILD;
}

ProgramOutcome RunAndWait(const ProgramLaunch& launch) {
  ProgramOutcome outcome;
  PreparedLaunch p;
  if ((outcome.error = Prepare(launch, false, p))) return outcome;
  pid_t child;
  const int exec_error = ForkAndExec(p, child);
  if (child < 0) {
    outcome.error = exec_error;
    return outcome;
  }
  int status = 0;
  const bool reaped = WaitForChild(child, status) == child;
  const int wait_error = errno;
  if (exec_error != 0) {
    outcome.error = exec_error;
    return outcome;
  }
  outcome.started = true;
  if (!reaped)
    outcome.error = wait_error;
  else if (WIFEXITED(status))
    outcome.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    outcome.exit_code = 128 + WTERMSIG(status);
  return outcome;
}

TWatchedProgram::~TWatchedProgram() {
  // A child we no longer watch must not stay our zombie once it ends.
  if (process_ > 0 && ::waitpid(pid_t(process_), nullptr, WNOHANG) == 0) {
    std::thread([pid = pid_t(process_)] { ::waitpid(pid, nullptr, 0); }).detach();
  }
}

int TWatchedProgram::Start(const ProgramLaunch& launch) {
  PreparedLaunch p;
  if (const int err = Prepare(launch, true, p)) return err;
  pid_t child;
  const int err = ForkAndExec(p, child);
  if (child < 0) return err;
  if (err != 0) {
    int status = 0;
    WaitForChild(child, status);
    return err;
  }
  process_ = child;
  return 0;
}

std::optional<TProgramEnd> TWatchedProgram::WaitFor(std::chrono::milliseconds limit) {
  if (process_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid_t(process_), &status, WNOHANG);
    if (got == pid_t(process_)) {
      process_ = -1;
      if (WIFSIGNALED(status)) return TProgramEnd{128 + WTERMSIG(status), true};
      return TProgramEnd{WIFEXITED(status) ? WEXITSTATUS(status) : -1, false};
    }
    if (got < 0 && errno != EINTR) {
      process_ = -1;  // reaped by the system: its end is not ours to know
      return std::nullopt;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
