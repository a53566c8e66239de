#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/TransferLastError.h"
#include "engine/UpdateEngine.h"
#include "platform/Process.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// A stand-in patch utility, first on a scratch PATH: records its arguments
// one per line, says something on standard output and ends with the code in
// the file "code" beside it (0 when there is none). A script, or on Windows
// tests/engine/windows/patcher_stand_in.cpp.
class StandInPatcher {
 public:
#ifdef _WIN32
  StandInPatcher() : path_("PATH", Utf8Path(dir_ / "bin")), here_(Made(dir_ / "work")) {
    fs::create_directories(dir_ / "bin");
    // The program's path is a macro joined to "Z:" when compiling; Z: is the drive under which
    // Wine shows the Unix root folder. The copy takes the name patcher.exe, which the tests
    // launch.
    fs::copy_file(PathFromUtf8("Z:" KV_PATCHER_STAND_IN), dir_ / "bin" / "patcher.exe");
  }
#else
  // The scratch folder comes first, so patcher.exe is found there; the system folders follow
  // because the script itself calls cat.
  StandInPatcher() : path_("PATH", (dir_ / "bin").string() + ":/usr/bin:/bin"), here_(Made(dir_ / "work")) {
    // The quoted "$@" keeps an argument with blanks on one line, and ">" starts the list anew on
    // each run, so it shows the last run only. The echoed "$2" is the second argument: for -v
    // a.pat the output is "patched a.pat".
    const fs::path script = dir_.Write("bin/patcher.exe",
                                       "#!/bin/sh\n"
                                       "for a in \"$@\"; do echo \"$a\"; done > \"" +
                                           Args().string() +
                                           "\"\n"
                                           "echo patched \"$2\"\n"
                                           "code=$(cat \"" +
                                           (dir_ / "code").string() +
                                           "\" 2>/dev/null)\n"
                                           "exit \"${code:-0}\"\n");
    // A file written as text is not executable by itself; without this the start would fail before
    // the script ran.
    fs::permissions(script, fs::perms::owner_all, fs::perm_options::add);
  }
#endif
  void EndWith(int code) const { dir_.Write("code", std::to_string(code)); }
  fs::path Args() const { return dir_ / "args.txt"; }
  fs::path Log() const { return dir_ / "Documents/WUPDATE.LOG"; }
  const TempDir& dir() const { return dir_; }

 private:
  // Makes the folder while the members are still being initialised, because here_ enters it before
  // the constructor's body runs.
  static fs::path Made(const fs::path& folder) {
    fs::create_directories(folder);
    return folder;
  }

  // Has to stay the first member: the other two are built from its path, and being destroyed in
  // reverse order, they let go of PATH and the current folder before the tree is removed.
  TempDir dir_;
  ScopedEnv path_;
  ScopedCurrentDir here_;  // the engine's current folder, where a patch file would be
};

// The middle member of the launch keeps its default; an empty append_output means that no file is
// named for the output.
ProgramLaunch Launch(std::vector<std::string> args, std::string append_output = {}) {
  return ProgramLaunch{std::move(args), {}, std::move(append_output)};
}

TEST(ExecuteAndWait, ExitCodeZeroIsSuccessAnyOtherSetsLastErrorPlus8192) {
  StandInPatcher patcher;
  struct Case {
    int code;
    bool result;
    int last_error;
    const char* text;
  } cases[] = {
      {0, true, 0, ""},
      {3, false, 8195, "Program ended with exit code 3"},
      {1, false, 8193, "Program ended with exit code 1"},
      {255, false, 8447, "Program ended with exit code 255"},
#ifdef _WIN32
      // A program ended by an exception has its status as exit code; the sum
      // wraps as the system's 32-bit error numbers do, and the status reads
      // as the system writes it.
      {int(0xC0000005u), false, int(0xC0002005u), "Program ended with exit code 0xC0000005"},
#endif
  };
  for (const Case& c : cases) {
    // A new engine for each code, so that the first report is this run's own.
    TRecordingEngine engine;
    patcher.EndWith(c.code);
    // Clears what the previous case left; otherwise the row for code 0 could not show that a
    // success leaves no error behind. For a failure the code is added to 8192, so 3 gives 8195 and
    // 255 gives 8447.
    SetTransferLastError(0, "");
    const std::string command = "patcher.exe a.pat /x/app.exe";
    EXPECT_EQ(
        engine.ExecuteAndWait(command, Launch({"patcher.exe", "a.pat", "/x/app.exe"}), true, false, "", ""),
        c.result)
        << c.code;
    EXPECT_EQ(TransferLastError().code, c.last_error) << c.code;
    EXPECT_EQ(TransferLastError().text, c.text) << c.code;
    ASSERT_FALSE(engine.reports.empty());
    EXPECT_EQ(engine.reports.front(), (TReport{18, "Exec: " + command, 18, 0}));
    EXPECT_EQ(ReadFileBytes(patcher.Args()), "a.pat\n/x/app.exe\n");
  }
}

TEST(ExecuteAndWait, LastErrorOfAnExitCodeIsWhatErrorReports) {
  StandInPatcher patcher;
  patcher.EndWith(3);
  TRecordingEngine engine;
  ASSERT_FALSE(engine.ExecuteAndWait("patcher.exe x.pat app.exe", Launch({"patcher.exe", "x.pat", "app.exe"}),
                                     false, false, "", ""));
  // Drops the "Exec:" report of the launch, so that the one report left to count is Error's. Error
  // is given nothing: it takes both the text and 8195 from the last error that the failed run set.
  engine.reports.clear();
  engine.Error();
  ASSERT_EQ(engine.reports.size(), 1u);
  EXPECT_EQ(engine.reports[0], (TReport{976, "Program ended with exit code 3", 1, 8195}));
}

TEST(ExecuteAndWait, DeathBySignalIsExitCode128PlusN) {
#ifdef _WIN32
  GTEST_SKIP() << "no signals end programs on Windows";
#endif
  TempDir dir;
  // "$$" is the shell's own process number, so the script ends itself by the signal and never
  // reaches an exit code of its own.
  const fs::path script = dir.Write("dies.sh", "#!/bin/sh\nkill -TERM $$\n");
  fs::permissions(script, fs::perms::owner_all, fs::perm_options::add);
  TRecordingEngine engine;
  EXPECT_FALSE(engine.ExecuteAndWait(script.string(), Launch({script.string()}), true, false, "", ""));
  // SIGTERM is 15, so the code counts as 143 and the last error is 8335.
  EXPECT_EQ(TransferLastError().code, 8192 + 128 + 15);
}

TEST(ExecuteAndWait, ProgramThatCannotStartFailsWithItsSystemError) {
  StandInPatcher patcher;
  TRecordingEngine engine;
  SetTransferLastError(0, "");
  EXPECT_FALSE(engine.ExecuteAndWait("no-such-patcher.exe -v a.pat app.exe",
                                     Launch({"no-such-patcher.exe", "-v", "a.pat", "app.exe"}), true, true,
                                     "c", "m"));
  // The system's own number, without the 8192: that offset marks the exit code of a program that
  // ran, and here none did.
  EXPECT_EQ(TransferLastError().code, ENOENT);
  EXPECT_EQ(engine.reports.front(), (TReport{18, "Exec: no-such-patcher.exe -v a.pat app.exe", 18, 0}));
  // The window came and went all the same.
  EXPECT_EQ(engine.ui.Steps(), (std::vector<std::string>{"ShowAnimation", "Animation.Destroy"}));
}

// The text is only what report 18 shows: blanks, quotes and ">>" in it move
// no argument and open no file; the output goes where the launch says.
TEST(ExecuteAndWait, TheProgramGetsTheLaunchNotTheText) {
  StandInPatcher patcher;
  // The line already in the log tells appending from overwriting: it has to come first in the file
  // afterwards.
  patcher.dir().Write("Documents/WUPDATE.LOG", "01/02/2024 10:00 earlier line\n");
  TRecordingEngine engine;
  const std::string app = Utf8Path(patcher.dir() / "app folder/app.exe");
  const std::string elsewhere = Utf8Path(patcher.dir() / "chosen");
  // One single argument with blanks, quotes and a ">>" in it. A shell, or a split at the blanks,
  // would break it up and create the file "chosen".
  const std::string hostile = app + " \"quoted arg\" >> " + elsewhere;
  const std::string command = "patcher.exe -v a.pat " + hostile + ">> WUPDATE.LOG";
  ASSERT_TRUE(engine.ExecuteAndWait(command,
                                    Launch({"patcher.exe", "-v", "a.pat", hostile}, Utf8Path(patcher.Log())),
                                    true, false, "", ""));
  // The whole hostile text stands on one line, so it arrived as one argument with its quotes
  // intact.
  EXPECT_EQ(ReadFileBytes(patcher.Args()), "-v\na.pat\n" + hostile + "\n");
  EXPECT_EQ(ReadFileBytes(patcher.Log()), "01/02/2024 10:00 earlier line\npatched a.pat\n");
  EXPECT_FALSE(fs::exists(PathFromUtf8(elsewhere)));
  // The log named in the text is relative and would land in the current folder, work; the launch
  // names the one under Documents.
  EXPECT_FALSE(fs::exists(patcher.dir() / "work" / "WUPDATE.LOG"));
  EXPECT_EQ(engine.reports.front().param, "Exec: " + command);
}

TEST(ExecuteAndWait, AnimationWindowOnlyWhenAskedAndHeldForTheRun) {
  StandInPatcher patcher;
  {
    // The first run passes a title and a message but does not ask for the window, so the texts
    // alone must not open it.
    TRecordingEngine engine;
    ASSERT_TRUE(engine.ExecuteAndWait("patcher.exe a b", Launch({"patcher.exe", "a", "b"}), true, false,
                                      "Patching", "Please wait"));
    EXPECT_TRUE(engine.ui.Steps().empty());
  }
  TRecordingEngine engine;
  ASSERT_TRUE(engine.ExecuteAndWait("patcher.exe a b", Launch({"patcher.exe", "a", "b"}), false, true,
                                    "Patching", "Please wait"));
  // Ends the test if the steps differ, since the next line reads the first recorded call.
  ASSERT_EQ(engine.ui.Steps(), (std::vector<std::string>{"ShowAnimation", "Animation.Destroy"}));
  EXPECT_EQ(engine.ui.Calls()[0].args, (std::vector<std::string>{"Patching", "Please wait"}));
  // Blocking: nothing was pumped while the program ran.
  EXPECT_EQ(engine.Count("PumpMessages"), 0);
}

}  // namespace
