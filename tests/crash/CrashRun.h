#pragma once
// One update run of the installed updater in a child process, with the
// programs it starts, killed as a plan says: at a chosen call (see
// crash_points.c) or after a time.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// A call a program of the run made, as the trace records it.
struct TTracedCall {
  pid_t pid = 0;
  std::string program, kind, path;
  long n = 0;
  long all = 0;  // the calls of every kind the process had made, this one included
};

struct TKillPlan {
  // "<program> <kind> <n>": each program named is killed before that call.
  std::vector<std::string> at_calls;
  double after_seconds = -1;  // kills every running updater and helper then; < 0: never
};

struct TRunOutcome {
  std::string outcome;                 // the updater's first line of output
  std::vector<std::string> killed_at;  // the calls the run was killed before, as a plan names them:
                                       // for a kill by time "<program> any <n>", the call after the
                                       // last one each process killed made, so that it can be repeated
  bool killed_by_time = false;         // a process was still running when the time came
  bool hung = false;                   // the run did not end in time and was ended
  int strangers_spared = 0;            // processes not of the run, with the number one of it had
  double seconds = 0;                  // until every process of the run had ended
  std::vector<std::string> programs;   // started, in order
  std::vector<TTracedCall> calls;
  std::string errors;  // the updater's standard error; for a run that did not end, the stacks of
                       // what was still running
  std::vector<std::filesystem::path> files;  // the run's trace, output and standard error
};

class TCrashRunner {
 public:
  // `updater` is the installed KVUpdate.exe; `shim` the crash-points library;
  // `environment` the variables the run gets besides the shim's.
  TCrashRunner(std::filesystem::path updater, std::filesystem::path shim, std::filesystem::path work,
               std::map<std::string, std::string> environment);

  TRunOutcome Run(const TKillPlan& plan);
  void SetEnvironment(std::map<std::string, std::string> environment) {
    environment_ = std::move(environment);
  }

 private:
  std::filesystem::path updater_, shim_, work_;
  std::map<std::string, std::string> environment_;
  int runs_ = 0;
};

// The programs of a run that a kill by time ends.
bool IsKilledProgram(const std::string& program);
