#include <windows.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"
#include "platform/ProcessInfo.h"
#include "platform/windows/WideText.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The child: this test program again, running only the disabled case below.
// It prints the arguments it got, as the system split its command line, and
// ends with the code it is told.
TEST(ProcessChild, DISABLED_PrintsItsArguments) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::string out;
  // Index 0 is the program itself. Options starting with --gtest come from ChildLaunch and are
  // dropped, so a tested argument must not begin that way.
  for (int i = 1; i < argc; ++i)
    if (std::wstring_view(argv[i]).rfind(L"--gtest", 0) != 0) out += "ARG[" + Utf8Text(argv[i]) + "]\n";
  LocalFree(argv);
  // In text mode "\n" would be written as "\r\n", and the comparison with "]\n" would fail.
  _setmode(_fileno(stdout), _O_BINARY);
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
  const char* code = std::getenv("KV_CHILD_EXIT");
  // Exiting here keeps the framework from replacing the code with its own; without the variable
  // the child ends with 0.
  std::exit(code ? std::atoi(code) : 0);
}

std::vector<std::string> ChildLaunch(std::string program, std::vector<std::string> args) {
  std::vector<std::string> all = {std::move(program), "--gtest_also_run_disabled_tests",
                                  "--gtest_filter=ProcessChild.DISABLED_PrintsItsArguments"};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

std::string ArgumentsIn(const std::string& output) {
  std::string args;
  // Takes the text from the marker through its newline; a last line still lacking its newline is
  // taken to the end.
  for (size_t at = output.find("ARG["); at != std::string::npos; at = output.find("ARG[", at + 1))
    args += output.substr(at, output.find('\n', at) - at + 1);
  return args;
}

struct ChildExit {
  explicit ChildExit(int code) { _putenv_s("KV_CHILD_EXIT", std::to_string(code).c_str()); }
  // On Windows an empty value removes the variable, so later children see none.
  ~ChildExit() { _putenv_s("KV_CHILD_EXIT", ""); }
};

TEST(ProcessStartWindows, ArgumentsReachTheProgramAsTheyAre) {
  TempDir dir;
  // These stress quoting: "C:\Program Files\" needs quotes for its blank, and its last backslash
  // must then be doubled or it would escape the closing quote.
  const std::vector<std::string> args = {
      "plain",  "two words",      "",          "say \"hi\"", "C:\\Program Files\\",
      "a\\\\b", "\\\"quoted\\\"", "tab\there", "trailing\\", "\\\\server\\share\\"};
  const fs::path out = dir / "out.txt";
  const ProgramOutcome run = RunAndWait({ChildLaunch(OwnExecutablePath(), args), {}, out.string()});
  ASSERT_TRUE(run.Succeeded()) << run.error << "/" << run.exit_code;
  std::string expected;
  for (const std::string& a : args) expected += "ARG[" + a + "]\n";
  EXPECT_EQ(ArgumentsIn(ReadFileBytes(out)), expected);
}

// A bare name is found beside the running program, ".exe" added as the system does.
TEST(ProcessStartWindows, ExitCodesAndProgramsThatCannotStart) {
  TempDir dir;
  ChildExit code(7);
  const fs::path bare = fs::path(OwnExecutablePath()).stem();
  const ProgramOutcome run = RunAndWait({ChildLaunch(bare.string(), {}), {}, (dir / "out.txt").string()});
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.error, 0);
  EXPECT_EQ(run.exit_code, 7);
  // This file exists but is no image, hence ENOEXEC below instead of ENOENT.
  dir.Write("not-a-program.exe", "MZ but nothing else");
  struct Case {
    std::string program;
    int error;
  } cases[] = {{(dir / "missing.exe").string(), ENOENT},
               {"kv-no-such-program", ENOENT},
               {(dir / "not-a-program.exe").string(), ENOEXEC}};
  for (const Case& c : cases) {
    const ProgramOutcome failed = RunAndWait({{c.program}, {}, {}});
    EXPECT_FALSE(failed.started) << c.program;
    EXPECT_EQ(failed.error, c.error) << c.program;
    EXPECT_EQ(StartDetached({{c.program}, {}, {}}), c.error) << c.program;
  }
}

// The output file is appended to, relative to the program's working folder;
// a detached program runs on without us waiting.
TEST(ProcessStartWindows, DetachedProgramAppendsToItsOutputInItsWorkingFolder) {
  TempDir dir;
  dir.Write("work/log.txt", "before\n");
  ASSERT_EQ(
      StartDetached({ChildLaunch(OwnExecutablePath(), {"detached"}), (dir / "work").string(), "log.txt"}), 0);
  std::string text;
  // Nothing signals the child's end, so the log is polled, for up to 1000 x 10 ms of sleep, until
  // an argument line shows up.
  for (int i = 0; i < 1000 && ArgumentsIn(text).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    text = ReadFileBytes(dir / "work/log.txt");
  }
  EXPECT_EQ(text.rfind("before\n", 0), 0u);
  EXPECT_EQ(ArgumentsIn(text), "ARG[detached]\n");
  // The program exists here; the missing working folder alone gives ENOENT.
  EXPECT_EQ(StartDetached({{OwnExecutablePath()}, (dir / "missing").string(), {}}), ENOENT);
}

// A program that ends with an exception's status crashed; one that exits
// with a code of its own did not.
TEST(WatchedProgram, TellsACrashStatusFromAnExitCode) {
  for (const auto& [code, crashed] : {std::pair{int(0xC0000005u), true}, std::pair{3, false}}) {
    SCOPED_TRACE(code);
    ChildExit exit(code);
    TWatchedProgram program;
    ASSERT_EQ(program.Start({ChildLaunch(OwnExecutablePath(), {}), {}, {}}), 0);
    const std::optional<TProgramEnd> end = program.WaitFor(std::chrono::seconds(30));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->exit_code, code);
    EXPECT_EQ(end->crashed, crashed);
  }
}

}  // namespace
