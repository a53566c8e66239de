#include "platform/Process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/DescriptorSweep.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

fs::path WriteExecutable(const TempDir& dir, std::string_view name, std::string_view bytes) {
  const fs::path path = dir.Write(name, bytes);
  // Adds to the mode the file already has, where the default option would replace it.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
  return path;
}

fs::path WriteScript(const TempDir& dir, std::string_view name, std::string_view body) {
  return WriteExecutable(dir, name, "#!/bin/sh\n" + std::string(body) + "\n");
}

// A detached program writes on its own time: wait (bounded) until its output,
// written in one piece at its end, is there.
std::string WaitForOutput(const fs::path& file) {
  // 400 rounds of 10 ms: gives up after about four seconds.
  for (int i = 0; i < 400; ++i) {
    if (fs::exists(file)) {
      // The file can exist before the program has written to it, so existence alone is not enough;
      // the final newline marks the end of the output.
      const std::string text = ReadFileBytes(file);
      if (!text.empty() && text.back() == '\n') return text;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "(not written)";
}

// Runs a program either way and gives its standard output.
std::string OutputOf(bool detached, std::vector<std::string> args, const fs::path& out) {
  ProgramLaunch launch{std::move(args), {}, out.string()};
  if (detached) {
    // Zero means started; anything else is an errno value. Failures come back as text in
    // parentheses, so a caller's comparison fails with the reason in view.
    if (const int err = StartDetached(launch)) return "(not started: " + std::string(strerror(err)) + ")";
    return WaitForOutput(out);
  }
  const ProgramOutcome run = RunAndWait(launch);
  if (!run.Succeeded())
    return "(failed: " + std::to_string(run.error) + "/" + std::to_string(run.exit_code) + ")";
  return ReadFileBytes(out);
}

// "N -> target" for each line of `ls -l /proc/self/fd`.
std::map<int, std::string> ParseDescriptorListing(const std::string& listing) {
  std::map<int, std::string> fds;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const size_t arrow = line.find(" -> ");
    // Skips lines that show no link, such as the "total 0" heading.
    if (arrow == std::string::npos) continue;
    // The number stands between the last blank before the arrow and the arrow itself. In "...
    // 00:00 3 -> /dev/null" the search starts one place before the arrow's own blank, finds the
    // blank after "00:00" and leaves "3".
    const size_t name = line.rfind(' ', arrow - 1) + 1;
    fds[std::stoi(line.substr(name, arrow - name))] = line.substr(arrow + 4);
  }
  return fds;
}

std::string StatusField(const std::string& status, const std::string& field) {
  // The leading newline ties the match to the start of a line, so a field on the very first line
  // is not found.
  const size_t at = status.find("\n" + field + ":\t");
  if (at == std::string::npos) return "(missing)";
  // Steps over the newline, the name, the colon and the tab: for "SigBlk" that is 6 + 3 = 9
  // characters.
  const size_t begin = at + field.size() + 3;
  return status.substr(begin, status.find('\n', begin) - begin);
}

// What the test process holds while starting programs: descriptors without
// close-on-exec, a standard input that is not /dev/null, a blocked and an
// ignored signal.
class InheritableState {
 public:
  InheritableState() {
    fd_ = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC: exec alone would pass it on
    // dup2 leaves close-on-exec off in the copy. The high number puts a gap between it and the low
    // descriptors, so closing just the first few would miss it.
    high_fd_ = ::dup2(fd_, 77);
    old_stdin_ = ::dup(STDIN_FILENO);
    // A pipe as standard input can be told from /dev/null in the child's listing.
    if (::pipe(stdin_pipe_) == 0) ::dup2(stdin_pipe_[0], STDIN_FILENO);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &old_mask_);
    // Ignored signals and the blocked mask both pass through exec, so a child has them unless the
    // start code resets them.
    old_pipe_ = ::signal(SIGPIPE, SIG_IGN);
  }
  // Standard input is put back before its saved copy is closed, as the copy is the only way back
  // to the original.
  ~InheritableState() {
    ::dup2(old_stdin_, STDIN_FILENO);
    for (int fd : {old_stdin_, stdin_pipe_[0], stdin_pipe_[1]}) ::close(fd);
    ::signal(SIGPIPE, old_pipe_);
    ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    ::close(high_fd_);
    ::close(fd_);
  }

 private:
  int fd_ = -1, high_fd_ = -1, old_stdin_ = -1;
  int stdin_pipe_[2] = {-1, -1};
  sigset_t old_mask_;
  sighandler_t old_pipe_;
};

// The shell kills itself in the last two rows, so SIGTERM (15) must give 143 and SIGKILL (9) must
// give 137. Such a death still counts as started and without an error; only the exit code tells of
// it.
TEST(RunAndWait, GivesExitCodeAndSignalDeathAs128PlusN) {
  TempDir dir;
  struct Case {
    const char* body;
    int exit_code;
  } cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"exit 255", 255},
      {"kill -TERM $$", 128 + SIGTERM},
      {"kill -KILL $$", 128 + SIGKILL},
  };
  for (const Case& c : cases) {
    const ProgramOutcome run = RunAndWait({{WriteScript(dir, "prog.sh", c.body).string()}, {}, {}});
    EXPECT_TRUE(run.started) << c.body;
    EXPECT_EQ(run.error, 0) << c.body;
    EXPECT_EQ(run.exit_code, c.exit_code) << c.body;
    EXPECT_EQ(run.Succeeded(), c.exit_code == 0) << c.body;
  }
}

TEST(ProcessStart, ReportsWhyAProgramCannotStartEitherWay) {
  TempDir dir;
  const fs::path script = WriteScript(dir, "ok.sh", "exit 0");
  const fs::path plain = dir.Write("plain.sh", "#!/bin/sh\nexit 0\n");
  // With no execute bit at all the system refuses exec even to root, so the row holds for any
  // user.
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path garbage = WriteExecutable(dir, "garbage.bin", "\x01\x02 not a program format\n");
  fs::create_directories(dir / "folder");
  // This folder is never created, so a bare name cannot be found by way of PATH.
  ScopedEnv path("PATH", (dir / "empty-bin").string());
  struct Case {
    const char* what;
    ProgramLaunch launch;
    int error;
  } cases[] = {
      {"no arguments", {{}, {}, {}}, EINVAL},
      {"empty program name", {{""}, {}, {}}, ENOENT},
      {"missing program", {{(dir / "missing.exe").string()}, {}, {}}, ENOENT},
      {"bare name found nowhere", {{"kv-no-such-program"}, {}, {}}, ENOENT},
      {"file without execute bits", {{plain.string()}, {}, {}}, EACCES},
      {"a folder", {{(dir / "folder").string()}, {}, {}}, EACCES},
      {"not a program format (no shell tries it)", {{garbage.string()}, {}, {}}, ENOEXEC},
      {"missing working folder", {{script.string()}, (dir / "nowhere").string(), {}}, ENOENT},
      {"output file in a missing folder",
       {{script.string()}, {}, (dir / "nowhere/out.log").string()},
       ENOENT},
  };
  for (const Case& c : cases) {
    // Both ways must give the same errno, although the failure may happen only in the child, at
    // the change of folder or at exec.
    EXPECT_EQ(StartDetached(c.launch), c.error) << c.what;
    const ProgramOutcome run = RunAndWait(c.launch);
    // Sets a program that never ran apart from one that ran and ended with a failure code.
    EXPECT_FALSE(run.started) << c.what;
    EXPECT_EQ(run.error, c.error) << c.what;
    EXPECT_FALSE(run.Succeeded()) << c.what;
  }
}

TEST(ProcessStart, ChildGetsOnlyTheStandardDescriptors) {
  // Lives across both rounds, so the waited and the detached child start from the same state.
  InheritableState held;
  for (bool detached : {false, true}) {
    TempDir dir;
    // /proc/self is resolved by ls itself, so the listing shows the child's descriptors and not
    // ours.
    const std::string listing = OutputOf(detached, {"/bin/ls", "-l", "/proc/self/fd"}, dir / "fds.txt");
    const std::map<int, std::string> fds = ParseDescriptorListing(listing);
    std::string others;
    for (const auto& [fd, target] : fds) {
      // ls itself holds the folder it lists.
      const bool listed_folder = target.starts_with("/proc/") && target.ends_with("/fd");
      if (fd > 2 && !listed_folder) others += std::to_string(fd) + " -> " + target + "\n";
    }
    EXPECT_EQ(others, "") << (detached ? "detached\n" : "waited\n") << listing;
    // The link in /proc shows the resolved path, so the expected path is resolved too, in case the
    // temporary folder lies behind a link.
    EXPECT_EQ(fds.count(1) ? fds.at(1) : "", fs::canonical(dir / "fds.txt").string()) << listing;
    // A detached program reads nothing of ours; a waited one shares our input.
    const std::string input = fds.count(0) ? fds.at(0) : "";
    if (detached)
      EXPECT_EQ(input, "/dev/null") << listing;
    else
      EXPECT_TRUE(input.starts_with("pipe:")) << listing;
  }
}

TEST(ProcessStart, ChildStartsWithNoSignalBlockedOrIgnored) {
  // Blocks SIGUSR1 and ignores SIGPIPE in this process; without that the zero masks below would
  // prove little.
  InheritableState held;
  for (bool detached : {false, true}) {
    TempDir dir;
    const std::string status = OutputOf(detached, {"/bin/cat", "/proc/self/status"}, dir / "status.txt");
    // The mask is printed as 16 hexadecimal digits, one bit per signal, so all zeros means that
    // none is set.
    EXPECT_EQ(StatusField(status, "SigBlk"), "0000000000000000") << detached;
    EXPECT_EQ(StatusField(status, "SigIgn"), "0000000000000000") << detached;
  }
}

TEST(StartDetached, ProgramRunsInASessionOfItsOwnAndIsNotOurChild) {
  TempDir dir;
  std::istringstream stat(OutputOf(true, {"/bin/cat", "/proc/self/stat"}, dir / "stat.txt"));
  // pid (comm) state ppid pgrp session; "cat" has no blank in its name.
  pid_t pid = 0, ppid = 0, pgrp = 0, session = 0;
  std::string comm, state;
  // A failure text from OutputOf does not begin with a number, so the parse stops the test here.
  ASSERT_TRUE(stat >> pid >> comm >> state >> ppid >> pgrp >> session);
  // A process whose id equals its session id leads that session. The group check that follows says
  // the same of its process group.
  EXPECT_EQ(session, pid);
  EXPECT_EQ(pgrp, pid);
  EXPECT_NE(ppid, ::getpid());
  EXPECT_NE(session, ::getsid(0));
}

TEST(ProcessStart, OutputIsAppendedAndCreatedWithTheUmask) {
  TempDir dir;
  const fs::path log = dir.Write("existing.log", "earlier line\n");
  ProgramLaunch launch{{"/bin/echo", "one", "two"}, {}, log.string()};
  ASSERT_TRUE(RunAndWait(launch).Succeeded());
  // Run twice, so that a file emptied at each start would show as a missing line.
  ASSERT_TRUE(RunAndWait(launch).Succeeded());
  EXPECT_EQ(ReadFileBytes(log), "earlier line\none two\none two\n");

  // A file created with 0666 under this mask gets 0666 & ~027 = 0640.
  const mode_t old_umask = ::umask(027);
  launch.append_output = (dir / "new.log").string();
  // The result is kept and checked only after the umask is back, since a failed ASSERT leaves the
  // function at once.
  const bool ran = RunAndWait(launch).Succeeded();
  ::umask(old_umask);
  ASSERT_TRUE(ran);
  EXPECT_EQ(ReadFileBytes(dir / "new.log"), "one two\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "new.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(ProcessStart, WorkingFolderHoldsRelativeOutputAndRelativeProgramCountsFromOurs) {
  TempDir dir;
  const fs::path work = dir / "work folder";
  fs::create_directories(work);
  // The script lies in bin below our folder and not below the working folder, so it is found only
  // if its path counts from ours.
  WriteScript(dir, "bin/where.sh", "pwd");
  ScopedCurrentDir here(dir.path());
  // One launch holds both rules: "bin/where.sh" counts from our current folder, "out.txt" from the
  // child's working folder.
  ASSERT_TRUE(RunAndWait({{"bin/where.sh"}, work.string(), "out.txt"}).Succeeded());
  EXPECT_EQ(ReadFileBytes(work / "out.txt"), fs::canonical(work).string() + "\n");

  // Uses a new output name, because output is appended and the wait would accept the text of the
  // first run.
  ASSERT_EQ(StartDetached({{"bin/where.sh"}, work.string(), "detached.txt"}), 0);
  EXPECT_EQ(WaitForOutput(work / "detached.txt"), fs::canonical(work).string() + "\n");
}

// Started from a desktop launcher we may have no standard input or output:
// the descriptors opened for the child then get those very numbers.
TEST(ProcessStart, WorksWhenOurOwnStandardDescriptorsAreClosed) {
  TempDir dir;
  const fs::path waited = dir / "waited.txt", detached = dir / "detached.txt";
  const fs::path plain = dir.Write("plain.sh", "#!/bin/sh\n");
  // Between here and the restoring calls nothing is checked: results go into locals, as a failure
  // message would have no standard output to go to.
  const int saved_in = ::dup(STDIN_FILENO), saved_out = ::dup(STDOUT_FILENO);
  ::close(STDIN_FILENO);
  ::close(STDOUT_FILENO);
  const ProgramOutcome run = RunAndWait({{"/bin/echo", "waited"}, {}, waited.string()});
  // Lists the child's own standard input, so the arrow at the end of the line shows where it
  // leads.
  const int detached_error = StartDetached({{"/bin/ls", "-l", "/proc/self/fd/0"}, {}, detached.string()});
  // A failed exec must still be heard of, after the output went to number 1.
  const ProgramOutcome refused = RunAndWait({{plain.string()}, {}, (dir / "refused.txt").string()});
  ::dup2(saved_in, STDIN_FILENO);
  ::dup2(saved_out, STDOUT_FILENO);
  ::close(saved_in);
  ::close(saved_out);
  EXPECT_TRUE(run.Succeeded()) << run.error << " " << run.exit_code;
  EXPECT_EQ(ReadFileBytes(waited), "waited\n");
  EXPECT_FALSE(refused.started);
  EXPECT_EQ(refused.error, EACCES);
  ASSERT_EQ(detached_error, 0);
  EXPECT_TRUE(WaitForOutput(detached).ends_with(" -> /dev/null\n"));
}

// An application that ignores SIGCHLD has its children reaped by the system:
// a start is still a start, but an exit code can no longer be had.
TEST(ProcessStart, WithChildSignalIgnoredStartsCountAndTheWaitFails) {
  // With SIGCHLD ignored the system keeps no exit status, and waiting for the child ends in
  // ECHILD.
  const sighandler_t old = ::signal(SIGCHLD, SIG_IGN);
  const int detached_error = StartDetached({{"/bin/true"}, {}, {}});
  const ProgramOutcome run = RunAndWait({{"/bin/true"}, {}, {}});
  ::signal(SIGCHLD, old);
  EXPECT_EQ(detached_error, 0);
  // Started together with an error: a caller that looks at the error alone would take this for a
  // failed start.
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.error, ECHILD);
  EXPECT_FALSE(run.Succeeded());
}

TEST(ProcessStart, ArgumentsReachTheProgramAsTheyAre) {
  TempDir dir;
  // The quoted "$@" keeps each argument whole, and the brackets make an empty one visible.
  const fs::path script = WriteScript(dir, "args.sh", "for a in \"$@\"; do echo \"[$a]\"; done");
  const ProgramOutcome run = RunAndWait(
      {{script.string(), "two words", "", "$HOME", "a;b", "*", ">>x"}, {}, (dir / "out").string()});
  ASSERT_TRUE(run.Succeeded());
  // A shell in between would have expanded $HOME and *, split at the semicolon and taken >>x as a
  // redirection.
  EXPECT_EQ(ReadFileBytes(dir / "out"), "[two words]\n[]\n[$HOME]\n[a;b]\n[*]\n[>>x]\n");
}

// Run in a child, since it closes descriptors of the process that calls it.
TEST(CloseDescriptorsByListing, ClosesFromTheLowestUpAndKeepsTheRest) {
  // The child leaves by _exit, so it runs none of the test program's exit handlers and does not
  // flush buffers copied from the parent. Codes 10, 11 and 12 tell setup, sweep and result apart.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int low = ::open("/dev/null", O_RDONLY);
    // Sets up both sides of the limit: 4 must stay open, 5 is the first to go, and 300 lies far
    // above with a gap between.
    if (low < 0 || ::dup2(low, 5) != 5 || ::dup2(low, 300) != 300 || ::dup2(low, 4) != 4) ::_exit(10);
    if (!CloseDescriptorsByListing(5)) ::_exit(11);
    // EBADF shows that 5 is really closed and that fcntl did not fail for another reason.
    const bool closed = ::fcntl(5, F_GETFD) < 0 && errno == EBADF && ::fcntl(300, F_GETFD) < 0;
    const bool kept = ::fcntl(4, F_GETFD) >= 0 && ::fcntl(0, F_GETFD) >= 0 && ::fcntl(2, F_GETFD) >= 0;
    ::_exit(closed && kept ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A watched program's end tells a crash from an exit of its own; one still
// running after the time is neither, and runs on.
TEST(WatchedProgram, TellsACrashFromAnExitAndLeavesARunningProgramRunning) {
  struct Case {
    const char* script;
    std::optional<TProgramEnd> end;
  } cases[] = {
      {"kill -SEGV $$", TProgramEnd{128 + SIGSEGV, true}},
      {"exit 3", TProgramEnd{3, false}},
      {"exit 0", TProgramEnd{0, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TWatchedProgram program;
    ASSERT_EQ(program.Start({{"/bin/sh", "-c", c.script}, {}, {}}), 0);
    const std::optional<TProgramEnd> end = program.WaitFor(std::chrono::seconds(10));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->exit_code, c.end->exit_code);
    EXPECT_EQ(end->crashed, c.end->crashed);
  }
  TempDir dir;
  const fs::path marker = dir / "still-running";
  {
    TWatchedProgram program;
    ASSERT_EQ(program.Start({{"/bin/sh", "-c", "sleep 0.5; : >'" + marker.string() + "'"}, {}, {}}), 0);
    EXPECT_FALSE(program.WaitFor(std::chrono::milliseconds(50)));
  }
  for (int i = 0; i < 500 && !fs::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_EQ(TWatchedProgram().Start({{"/no/such/program"}, {}, {}}), ENOENT);
}

}  // namespace
