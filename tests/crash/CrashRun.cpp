/*
 * Starts the updater with the crash library preloaded, below a keeper process, and polls from the
 * test process until the keeper ends. Two files carry the news back: the trace, to which the
 * preloaded programs append and from which the poll learns the process ids to watch or kill, and
 * the updater's standard output, whose first full line marks the outcome. Once the keeper is gone,
 * the trace is read again from its start and turned into the result.
 */
#include "tests/crash/CrashRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>

#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The window stays open after a run that hands nothing over; a run that does
// ends the program at once.
constexpr auto kWindowLeftOpen = std::chrono::milliseconds(1500);
// Counted from the start of the run; past it the run is marked hung and ended by force.
constexpr auto kRunLimit = std::chrono::seconds(60);

std::vector<std::string> TraceLines(const fs::path& trace) {
  std::vector<std::string> lines;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Running, not a zombie waiting for its parent.
bool Running(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return false;
  const std::string_view stat(text, size_t(n));
  // The program name stands in parentheses and may hold spaces or a ')' itself, so the last ')' is
  // the anchor. In "12 (a b) S" it is at 7 and the state letter at 9.
  const size_t close_paren = stat.rfind(')');
  return close_paren != std::string_view::npos && close_paren + 2 < stat.size() &&
         stat[close_paren + 2] != 'Z' && stat[close_paren + 2] != 'X';
}

// The programs started so far, read from the trace as it grows.
class TStartedPrograms {
 public:
  explicit TStartedPrograms(const fs::path& trace) : trace_(trace) {}
  // Reads on from where the last call stopped and returns the whole list so far. A trace that does
  // not exist yet adds nothing.
  const std::vector<std::pair<pid_t, std::string>>& Now() {
    std::ifstream in(trace_);
    in.seekg(read_);
    // A last line without its newline sets eof and is left alone; read_ has not moved, so the next
    // call reads it whole.
    for (std::string line; std::getline(in, line) && !in.eof();) {
      // The one is for the newline: "START 42 wusetup.exe" has 20 characters and moves read_ by
      // 21.
      read_ += std::streamoff(line.size() + 1);
      std::istringstream words(line);
      std::string word, program;
      pid_t pid = 0;
      if (words >> word >> pid >> program && word == "START") started_.emplace_back(pid, program);
    }
    return started_;
  }

 private:
  fs::path trace_;
  std::streamoff read_ = 0;
  std::vector<std::pair<pid_t, std::string>> started_;
};

}  // namespace

bool IsKilledProgram(const std::string& program) {
  return program == "KVUpdate.exe" || program == "wusetup.exe";
}

TCrashRunner::TCrashRunner(fs::path updater, fs::path shim, fs::path work,
                           std::map<std::string, std::string> environment)
    : updater_(std::move(updater)),
      shim_(std::move(shim)),
      work_(std::move(work)),
      environment_(std::move(environment)) {}

TRunOutcome TCrashRunner::Run(const TKillPlan& plan) {
  const int run = ++runs_;
  const fs::path trace = work_ / ("run-" + std::to_string(run) + ".trace");
  const fs::path out = work_ / ("run-" + std::to_string(run) + ".out");
  const fs::path err = work_ / ("run-" + std::to_string(run) + ".err");
  std::error_code ec;
  // The library appends, so a trace left under this name would be taken for part of this run.
  fs::remove(trace, ec);
  std::map<std::string, std::string> vars = environment_;
  vars["LD_PRELOAD"] = shim_.string();
  vars["KV_CRASH_TRACE"] = trace.string();
  if (!plan.at_call.empty()) vars["KV_CRASH_AT"] = plan.at_call;
  // envp points into these strings, so the vector must not change once the pointers are taken.
  // This is the whole environment of the updater; nothing of the test's own is passed on.
  std::vector<std::string> env_text;
  for (const auto& [name, value] : vars) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& v : env_text) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string program = updater_.string();
  char* argv[] = {program.data(), nullptr};
  const std::string folder = updater_.parent_path().string();

  const auto start = Clock::now();
  // A child of ours adopts every process of the run, also the detached ones,
  // and ends once none is left.
  const pid_t keeper = fork();
  if (keeper == 0) {
    // Set before the updater is forked, so that no process of the run can be orphaned earlier and
    // escape to another parent.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t updater = fork();
    if (updater == 0) {
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int null = open("/dev/null", O_RDONLY);
      if (o < 0 || e < 0 || null < 0 || dup2(null, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 ||
          chdir(folder.c_str()) != 0)
        _exit(126);
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
    int status = 0;
    // Ends when waitpid finds no child left; an interrupted wait is simply repeated.
    while (waitpid(-1, &status, 0) > 0 || errno == EINTR) {
    }
    // _exit leaves out the exit handlers and the buffered output copied from the test process.
    _exit(updater > 0 ? 0 : 1);
  }

  TRunOutcome result;
  TStartedPrograms started(trace);
  auto last_running = start;
  // A negative time counts as a kill already done, so the branch below is never entered.
  bool time_kill_done = plan.after_seconds < 0;
  std::optional<Clock::time_point> outcome_seen;
  for (;;) {
    int status = 0;
    if (waitpid(keeper, &status, WNOHANG) == keeper) break;
    const auto now = Clock::now();
    bool any_running = false;
    for (const auto& [pid, name] : started.Now()) any_running |= IsKilledProgram(name) && Running(pid);
    // Stops advancing once the window has stood open for its time, so `seconds` leaves out the
    // delay until the forced end takes effect.
    if (any_running && !(outcome_seen && now - *outcome_seen > kWindowLeftOpen)) last_running = now;
    if (!time_kill_done && now - start >= std::chrono::duration<double>(plan.after_seconds)) {
      time_kill_done = true;
      for (const auto& [pid, name] : started.Now())
        if (IsKilledProgram(name) && Running(pid) && kill(pid, SIGKILL) == 0) result.killed_by_time = true;
    }
    // Waits for the newline, so that a line half written is not taken for the outcome.
    if (!outcome_seen && ReadFileBytes(out).find('\n') != std::string::npos) outcome_seen = now;
    const bool left_open = outcome_seen && now - *outcome_seen > kWindowLeftOpen;
    const bool too_long = now - start > kRunLimit;
    if (left_open || too_long) {
      // A window left open ends the updater alone and lets a helper finish; past the run limit any
      // started program still running is killed.
      for (const auto& [pid, name] : started.Now())
        if ((name == "KVUpdate.exe" || too_long) && Running(pid)) kill(pid, SIGKILL);
      result.hung |= too_long;
      if (too_long) kill(keeper, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.seconds = std::chrono::duration<double>(last_running - start).count();

  const std::string output = ReadFileBytes(out);
  // Without a newline find gives npos and the whole output is taken, which is empty if the updater
  // died before printing.
  result.outcome = output.substr(0, output.find('\n'));
  result.errors = ReadFileBytes(err);
  for (const std::string& line : TraceLines(trace)) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "START") {
      pid_t pid;
      std::string name;
      in >> pid >> name;
      result.programs.push_back(name);
    } else if (word == "CALL") {
      TTracedCall call;
      in >> call.pid >> call.program >> call.kind >> call.n;
      // The path is the rest of the line, because it may contain spaces.
      std::getline(in >> std::ws, call.path);
      result.calls.push_back(std::move(call));
    } else if (word == "KILL") {
      pid_t pid;
      std::string name, kind;
      long n;
      in >> pid >> name >> kind >> n;
      // Has the form of TKillPlan::at_call, so the two can be compared directly.
      result.killed_at = name + " " + kind + " " + std::to_string(n);
    }
  }
  return result;
}
