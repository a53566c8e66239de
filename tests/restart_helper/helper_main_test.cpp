// The helper's main steps: the wait, WUPDATE.INI and the log, the final start.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <thread>

#include "engine/InstallationLock.h"
#include "tests/restart_helper/HelperTestSupport.h"
#include "tests/support/Subprocess.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

namespace {

using Clock = std::filesystem::file_time_type::clock;

// A process of ours that ends by itself after `seconds`.
pid_t StartSleeper(const char* seconds) {
  // Started as a child of the test so that Wait can collect it. If the exec fails, _exit keeps the
  // child from running on through the test program.
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sleep", "sleep", seconds, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

TEST_F(HelperRun, WaitsForTheProcessThenCopiesAndStartsTheProgramWithoutParameters) {
  // 12345, X, "C:\Apps\Tool\tool.exe", " ", "C:\Temp\" and tool.exe_NEW, here.
  const fs::path program = WriteMarkerProgram(dir / "Apps/Tool/tool.exe", dir / "started");
  dir.Write("app/tool.exe", "old tool");
  dir.Write("src/tool.exe_NEW", "new tool");
  const pid_t application = StartSleeper("0.8");  // longer than the pause after the wait
  const pid_t helper = Start({std::to_string(application), "X", program.string(), " ", src_, "tool.exe_NEW"});
  // An ended child keeps its process number until its parent collects it, so this call is also
  // what makes the number disappear.
  ASSERT_EQ(Wait(application), 0);
  const auto ended = Clock::now();
  // Relies on the helper's pause after its wait, which leaves time to read the old content here.
  EXPECT_EQ(ReadFileBytes(app / "tool.exe"), "old tool") << "copied before the application ended";
  ASSERT_EQ(Wait(helper), 0);

  EXPECT_EQ(ReadFileBytes(app / "tool.exe"), "new tool");
  // Clock is the clock of file times, so the two values can be compared directly.
  EXPECT_GE(fs::last_write_time(app / "tool.exe"), ended);
  EXPECT_EQ(ReadFileBytes(src / "tool.exe_NEW"), "new tool");  // the source stays
  // The program runs on its own and may not have written its marker yet when the helper ends.
  ASSERT_TRUE(WaitForFile(dir / "started"));
  EXPECT_THAT(Lines(dir / "started"), ElementsAre("0", app.string()));
  // With X the steps go unlogged, but the final start still leaves its line.
  EXPECT_THAT(LogTexts(), ElementsAre("UPD has EXE restarted"));
}

TEST_F(HelperRun, LogsEveryStepWithLAndTakesTheLogNameFromWupdateIni) {
  const fs::path log = dir / "logs/helper.log";
  dir.Write("home/Documents/WUPDATE.INI", "[CONFIG]\nLOGFILENAME=" + log.string() + "\n[OTHER]\nx=1\n");
  // What a run killed between naming its new WUPDATE.INI and the rename left:
  // it goes with the file; another file's temporary stays.
  dir.Write("home/Documents/.WUPDATE.INI.part-Ab12cD", "[CONFIG]\nLOGFILENAME=WUPDATE.LOG\n");
  dir.Write("home/Documents/.notes.txt.part-Ab12cD", "someone else's");
  // Has no time in front, so LogTexts marks it as foreign and keeps its "\r".
  dir.Write("logs/helper.log", "an earlier line\r\n");
  const fs::path program = WriteMarkerProgram(dir / "My Apps/app.exe", dir / "started");
  dir.Write("src/app.bin_NEW", "new");
  // The parameters are one string, which the helper splits at blanks outside quotes: it gives
  // three arguments, the last being "two words" without its quotes.
  Run({"0", "L", program.string(), "--from update \"two words\"", src_, "app.bin_NEW"});

  ASSERT_TRUE(WaitForFile(dir / "started"));
  EXPECT_THAT(Lines(dir / "started"), ElementsAre("3", "--from", "update", "two words", app.string()));
  EXPECT_FALSE(fs::exists(docs / "WUPDATE.INI"));
  EXPECT_FALSE(fs::exists(docs / ".WUPDATE.INI.part-Ab12cD"));
  EXPECT_TRUE(fs::exists(docs / ".notes.txt.part-Ab12cD"));
  EXPECT_FALSE(fs::exists(docs / "WUPDATE.LOG"));
  const auto texts = LogTexts(log);
  // One earlier line, three opening lines, the copy, the restart and the final line make seven.
  // ASSERT, because the indexes below need them all.
  ASSERT_EQ(texts.size(), 7u);
  EXPECT_EQ(texts[0], "NOT A HELPER LINE: an earlier line\r");  // appended, never emptied
  EXPECT_EQ(texts[1], "UPD v2.0.4.0 started");
  EXPECT_EQ(texts[2], "UPD current directory: " + app.string());
  EXPECT_THAT(texts[3],
              MatchesRegex("UPD waited from [0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3} "
                           "to [0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3} "
                           "for application close"));
  EXPECT_EQ(texts[4], "Upd copying file : " + src_ + "app.bin_NEW to " + app_ + "app.bin");
  EXPECT_EQ(texts[5], "UPD restart " + program.string() + " --from update \"two words\"");
  EXPECT_EQ(texts[6], "UPD has EXE restarted");
}

TEST_F(HelperRun, NullStartsNothingAndWritesNoFinalLine) {
  dir.Write("src/app.bin_NEW", "new");
  Run({"0", "L", "null", " ", src_, "app.bin_NEW"});
  EXPECT_EQ(ReadFileBytes(app / "app.bin"), "new");
  EXPECT_THAT(WorkTexts(), ElementsAre("Upd copying file : " + src_ + "app.bin_NEW to " + app_ + "app.bin"));
  // Without logging there is no line at all.
  fs::remove(docs / "WUPDATE.LOG");
  Run({"0", "X", "null", " ", src_, "app.bin_NEW"});
  EXPECT_FALSE(fs::exists(docs / "WUPDATE.LOG"));
}

TEST_F(HelperRun, AFirstArgumentThatIsNoNumberDoesNothingAtAll) {
  const fs::path program = WriteMarkerProgram(dir / "prog", dir / "started");
  // The whole text must be a number that fits: strtol would skip the blank of " 5" and read 12
  // from "12x", and 99999999999 is beyond a 32-bit process number.
  for (const char* pid : {"abc", "", "12x", " 5", "+-1", "99999999999"}) {
    SCOPED_TRACE(pid);
    // A normal run removes this file, so finding it afterwards shows that the helper stopped
    // before touching its settings.
    dir.Write("home/Documents/WUPDATE.INI", "[CONFIG]\nLOGFILENAME=WUPDATE.LOG\n");
    dir.Write("src/app.bin_NEW", "new");
    Run({pid, "L", program.string(), " ", src_, "app.bin_NEW"});
    EXPECT_FALSE(fs::exists(app / "app.bin"));
    EXPECT_FALSE(fs::exists(docs / "WUPDATE.LOG"));
    EXPECT_TRUE(fs::exists(docs / "WUPDATE.INI"));
  }
  Run({});
  EXPECT_FALSE(fs::exists(docs / "WUPDATE.LOG"));
  EXPECT_FALSE(fs::exists(dir / "started"));
}

TEST_F(HelperRun, ZeroAndNegativeProcessesAreNotWaitedFor) {
  // Waiting for "our group" or "every process" would never end.
  for (const char* pid : {"0", "-1"}) {
    SCOPED_TRACE(pid);
    // A marker from the round before would satisfy WaitForFile at once.
    fs::remove(dir / "started");
    // The content is the round's own number, so a copy left by the earlier round cannot pass.
    dir.Write("src/app.bin_NEW", pid);
    Run({pid, "X", WriteMarkerProgram(dir / "prog", dir / "started").string(), " ", src_, "app.bin_NEW"});
    EXPECT_EQ(ReadFileBytes(app / "app.bin"), pid);
    EXPECT_TRUE(WaitForFile(dir / "started"));
  }
}

TEST_F(HelperRun, AnEmptySourceFolderIsTheCurrentFolderAndAFailedStartIsLogged) {
  dir.Write("app/here.bin_NEW", "from the current folder");
  // The failed start is logged even with X, and Run still expects exit code 0.
  Run({"0", "X", (dir / "no such program").string(), " ", "", "here.bin_NEW"});
  EXPECT_EQ(ReadFileBytes(app / "here.bin"), "from the current folder");
  EXPECT_THAT(LogTexts(), ElementsAre("UPD restart failed: No such file or directory"));
}

// An updater at work on the installation would take the update's backup for
// an interrupted one: the helper copies only once that updater is done.
TEST_F(HelperRun, AnUpdaterAtWorkOnTheInstallationIsWaitedFor) {
  dir.Write("src/app.bin_NEW", "new");
  dir.Write("app/app.bin", "old");
  std::optional<TFileLock> updater = HoldInstallation(app.string());
  ASSERT_TRUE(updater);
  const pid_t helper =
      Start({"0", "X", WriteMarkerProgram(dir / "prog", dir / "started").string(), " ", src_, "app.bin_NEW"});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(ReadFileBytes(app / "app.bin"), "old") << "copied while an updater held the installation";
  EXPECT_FALSE(fs::exists(dir / "started"));
  updater.reset();
  ASSERT_EQ(Wait(helper), 0);
  EXPECT_EQ(ReadFileBytes(app / "app.bin"), "new");
  EXPECT_TRUE(WaitForFile(dir / "started"));
}

// The helper carries no window toolkit and no Internet client.
TEST(RestartHelperProgram, NeedsNoQtXOrCurl) {
  if (!HaveProgram("readelf")) GTEST_SKIP() << "readelf is not installed";
  const CommandResult dynamic = RunCommand({"readelf", "-d", KV_RESTART_HELPER});
  ASSERT_EQ(dynamic.exit_code, 0) << dynamic.output;
  // Shows that the output really lists libraries; without such a list the checks for absent names
  // would pass on anything.
  EXPECT_THAT(dynamic.output, ::testing::HasSubstr("(NEEDED)"));
  for (const char* library : {"libcurl", "libQt", "libX11", "libxcb", "libssl", "libGL"})
    EXPECT_THAT(dynamic.output, ::testing::Not(::testing::HasSubstr(library)));
}

}  // namespace
