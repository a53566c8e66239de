#include "tests/crash/CrashRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>

#include "tests/support/Subprocess.h"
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

std::string ProcText(pid_t pid, const char* name) {
  std::string text = ReadFileBytes("/proc/" + std::to_string(pid) + "/" + name);
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

// The state and the parent of a process, from its stat.
bool StateAndParent(pid_t pid, char& state, pid_t& parent) {
  const std::string stat = ProcText(pid, "stat");
  const size_t close_paren = stat.rfind(')');
  if (close_paren == std::string::npos) return false;
  std::istringstream rest(stat.substr(close_paren + 2));
  return bool(rest >> state >> parent);
}

// Every process below `top`, found by its parent.
std::vector<pid_t> Descendants(pid_t top) {
  std::map<pid_t, pid_t> parent;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    char state;
    pid_t ppid = 0;
    if (StateAndParent(std::stoi(name), state, ppid)) parent[std::stoi(name)] = ppid;
  }
  std::vector<pid_t> below;
  for (const auto& [pid, ppid] : parent)
    for (pid_t up = ppid; up > 1; up = parent.count(up) ? parent[up] : 0)
      if (up == top) {
        below.push_back(pid);
        break;
      }
  return below;
}

// What a run that does not end is waiting for: each process still in it, with
// the stacks of its threads, and for a restart helper the process it was told
// to wait for, which need not be one of the run.
std::string DescribeStuck(pid_t keeper) {
  std::string text;
  for (const pid_t pid : Descendants(keeper)) {
    const std::string command = ProcText(pid, "cmdline");
    text += "\n--- process " + std::to_string(pid) + ": " + command + "\n";
    text += RunCommand(
                {"timeout", "60", "gdb", "-batch", "-p", std::to_string(pid), "-ex", "thread apply all bt"})
                .output;
    std::istringstream words(command);
    std::string program, waited_for;
    if (words >> program >> waited_for && program.ends_with("wusetup.exe") &&
        waited_for.find_first_not_of("0123456789") == std::string::npos)
      text += "--- the process it waits for, " + waited_for + ": " +
              ProcText(std::stoi(waited_for), "cmdline") +
              " (stat: " + ProcText(std::stoi(waited_for), "stat") + ")\n";
  }
  return text;
}

// Running, not a zombie waiting for its parent, and still of the run: the
// number of a process that ended goes to another before long on a busy
// machine (32768 of them), which is never to be killed.
bool Running(pid_t pid, pid_t keeper) {
  char state = 0;
  pid_t parent = 0;
  if (!StateAndParent(pid, state, parent) || state == 'Z' || state == 'X') return false;
  for (int depth = 0; parent > 1 && depth < 64; ++depth) {
    if (parent == keeper) return true;
    char up_state;
    if (!StateAndParent(parent, up_state, parent)) return false;
  }
  return false;
}

// Kills a process of the run; the descriptor keeps the number from going to
// another between the question and the signal.
// `spared` counts the processes that had the number of one of the run by then.
bool KillOfTheRun(pid_t pid, pid_t keeper, int& spared) {
  const int fd = int(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return false;
  const bool ours = Running(pid, keeper);
  char state = 0;
  pid_t parent = 0;
  if (!ours && StateAndParent(pid, state, parent) && state != 'Z' && state != 'X') ++spared;
  const bool killed = ours && syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0;
  close(fd);
  return killed;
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
  fs::remove(trace, ec);
  std::map<std::string, std::string> vars = environment_;
  vars["LD_PRELOAD"] = shim_.string();
  vars["KV_CRASH_TRACE"] = trace.string();
  std::string at;
  for (const std::string& call : plan.at_calls) at += (at.empty() ? "" : ",") + call;
  if (!at.empty()) vars["KV_CRASH_AT"] = at;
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
    while (waitpid(-1, &status, 0) > 0 || errno == EINTR) {
    }
    _exit(updater > 0 ? 0 : 1);
  }

  TRunOutcome result;
  result.files = {trace, out, err};
  std::map<pid_t, std::string> killed_by_time;
  std::string stuck;
  TStartedPrograms started(trace);
  auto last_running = start;
  bool time_kill_done = plan.after_seconds < 0;
  std::optional<Clock::time_point> outcome_seen;
  for (;;) {
    int status = 0;
    if (waitpid(keeper, &status, WNOHANG) == keeper) break;
    const auto now = Clock::now();
    bool any_running = false;
    for (const auto& [pid, name] : started.Now())
      any_running |= IsKilledProgram(name) && Running(pid, keeper);
    if (any_running && !(outcome_seen && now - *outcome_seen > kWindowLeftOpen)) last_running = now;
    if (!time_kill_done && now - start >= std::chrono::duration<double>(plan.after_seconds)) {
      time_kill_done = true;
      for (const auto& [pid, name] : started.Now())
        if (IsKilledProgram(name) && KillOfTheRun(pid, keeper, result.strangers_spared))
          killed_by_time[pid] = name;
      result.killed_by_time = !killed_by_time.empty();
    }
    if (!outcome_seen && ReadFileBytes(out).find('\n') != std::string::npos) outcome_seen = now;
    const bool left_open = outcome_seen && now - *outcome_seen > kWindowLeftOpen;
    const bool too_long = now - start > kRunLimit;
    if (too_long && !result.hung) {
      stuck = DescribeStuck(keeper);
      std::ofstream(work_ / ("run-" + std::to_string(run) + ".stuck")) << stuck;
    }
    if (left_open || too_long) {
      for (const auto& [pid, name] : started.Now())
        if (name == "KVUpdate.exe" || too_long) KillOfTheRun(pid, keeper, result.strangers_spared);
      result.hung |= too_long;
      if (too_long) kill(keeper, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.seconds = std::chrono::duration<double>(last_running - start).count();

  const std::string output = ReadFileBytes(out);
  result.outcome = output.substr(0, output.find('\n'));
  result.errors = ReadFileBytes(err) + stuck;
  std::map<pid_t, long> calls_made;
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
      in >> call.pid >> call.program >> call.kind >> call.n >> call.all;
      std::getline(in >> std::ws, call.path);
      calls_made[call.pid] = std::max(calls_made[call.pid], call.all);
      result.calls.push_back(std::move(call));
    } else if (word == "KILL") {
      pid_t pid;
      std::string name, kind;
      long n;
      in >> pid >> name >> kind >> n;
      result.killed_at.push_back(name + " " + kind + " " + std::to_string(n));
      killed_by_time.erase(pid);  // it ended itself first
    }
  }
  for (const auto& [pid, name] : killed_by_time)
    result.killed_at.push_back(name + " any " + std::to_string(calls_made[pid] + 1));
  return result;
}
