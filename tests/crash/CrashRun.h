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
};

struct TKillPlan {
  std::string at_call;        // "<program> <kind> <n>", or empty
  double after_seconds = -1;  // kills every running updater and helper then; < 0: never
};

struct TRunOutcome {
  std::string outcome;                // the updater's first line of output
  std::string killed_at;              // the call the run was killed before, if it was
  bool killed_by_time = false;        // a process was still running when the time came
  bool hung = false;                  // the run did not end in time and was ended
  double seconds = 0;                 // until every process of the run had ended
  std::vector<std::string> programs;  // started, in order
  std::vector<TTracedCall> calls;
  std::string errors;  // the updater's standard error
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
