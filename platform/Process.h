#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Starting other programs. Nothing goes through a shell: the program is
// exec'd with its arguments as they are. The child gets standard input,
// output and error and no other descriptor of ours; its signal mask is empty
// and every signal has its default action.

struct ProgramLaunch {
  // args[0] is the program: a path (relative ones count from our current
  // folder), or a name without "/" looked up by FindProgram (ProgramSearch.h).
  std::vector<std::string> args;
  // Where the program runs; empty: our current folder.
  std::string working_folder;
  // When set, the program's standard output is appended to this file, created
  // when missing (0666 less the umask); a relative name counts from the
  // program's working folder, as a shell's ">>" would.
  std::string append_output;
};

// Starts the program detached: in a session of its own (double fork and
// setsid, so it is never our zombie and outlives us), standard input from
// /dev/null, not waited for. 0 once exec has succeeded, else the errno of the
// step that failed (ENOENT for a program not found).
int StartDetached(const ProgramLaunch& launch);

// What a log says of a start that failed with `error`: its text, and on
// Windows also the system's own error number when it has no errno of its own
// (those all read as EIO).
std::string StartFailureText(int error);

struct ProgramOutcome {
  bool started = false;
  // errno of the start or of the wait that failed; 0 when the program ran to
  // its end. ECHILD after a start when we ignore SIGCHLD: the system then
  // reaps the program (we still wait for it) and its exit code is lost.
  int error = 0;
  // When it ran to its end: its exit status, or 128 + N when signal N ended it.
  int exit_code = -1;
  bool Succeeded() const { return started && error == 0 && exit_code == 0; }
};

// Starts the program as our child and waits, without a time limit, until it
// ends. It shares our standard input.
ProgramOutcome RunAndWait(const ProgramLaunch& launch);

// How a watched program ended: its exit code, and whether the system ended
// it for a fault (a signal on Linux, an exception status on Windows).
struct TProgramEnd {
  int exit_code = 0;  // on Linux 128 + N after signal N
  bool crashed = false;
};

// A program started as StartDetached starts it (its own session, standard
// input from /dev/null), yet ours to watch for a while. Dropped, it runs on
// unwatched; it is never ended from here.
class TWatchedProgram {
 public:
  TWatchedProgram() = default;
  ~TWatchedProgram();
  TWatchedProgram(const TWatchedProgram&) = delete;
  TWatchedProgram& operator=(const TWatchedProgram&) = delete;

  // 0 once exec has succeeded, else the errno of the step that failed.
  int Start(const ProgramLaunch& launch);
  // Its end, when it ends within `limit`; none while it still runs.
  std::optional<TProgramEnd> WaitFor(std::chrono::milliseconds limit);

 private:
  intptr_t process_ = -1;  // the pid, or on Windows the process handle
};
