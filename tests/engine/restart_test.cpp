// DoRestart and its parts: the helper's command line, WUPDATE.INI, the
// question and the events, and the helper written out of the engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#endif

#include "engine/RestartCommandLine.h"
#include "platform/CommandLine.h"
#include "tests/engine/RestartTestSupport.h"
#include "tests/support/ScriptedEngineUI.h"
#include "tests/support/Subprocess.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

TEST(RestartCommandLine, TheProgramArgument) {
  // A relative name is joined to the current folder with exactly one delimiter, whether or not the
  // folder ends in one; an absolute name ignores the folder. Without auto restart the word "null"
  // holds the program's place, so later arguments do not shift.
  struct Case {
    const char* app_name;
    const char* current;
    bool auto_restart;
    const char* program;
  } cases[] = {
#ifdef _WIN32
      {"tool.exe", "C:\\Program Files\\Tool", true, "C:\\Program Files\\Tool\\tool.exe"},
      {"tool.exe", "C:\\Tool\\", true, "C:\\Tool\\tool.exe"},
      {"tool.exe", "C:/Tool/", true, "C:/Tool/tool.exe"},
      {"bin\\tool.exe", "C:\\", true, "C:\\bin\\tool.exe"},
      {"D:\\bin\\tool.exe", "C:\\Tool", true, "D:\\bin\\tool.exe"},
      {"\\\\server\\share\\tool.exe", "C:\\Tool", true, "\\\\server\\share\\tool.exe"},
      {"tool.exe", "C:\\Tool", false, "null"},
#else
      {"tool.exe", "/opt/Program Files/Tool", true, "/opt/Program Files/Tool/tool.exe"},
      {"tool.exe", "/opt/Tool/", true, "/opt/Tool/tool.exe"},
      {"bin/tool", "/", true, "/bin/tool"},
      {"/usr/local/bin/tool", "/opt/Tool", true, "/usr/local/bin/tool"},
      {"tool.exe", "/opt/Tool", false, "null"},
#endif
  };
  for (const auto& c : cases)
    EXPECT_EQ(RestartProgram(c.app_name, c.current, c.auto_restart), c.program) << c.app_name;
}

TEST(RestartCommandLine, TextAndArguments) {
  struct Case {
    // The fields follow the order of the command line: process id, logging (L or X), program,
    // parameter, download folder, components. Program and parameter are quoted in the text only
    // when they hold a blank, the folder in every row. Components stay unquoted and split at
    // blanks: the double blank in the second row still gives two arguments, and an empty list
    // gives none.
    TRestartRequest request;
    std::string text;
    std::vector<std::string> args;
  } cases[] = {
      {{4321, false, "/opt/Program Files/Tool/tool.exe", " ", "/tmp/kvupdate-0/", "tool.exe_NEW"},
       "4321 X \"/opt/Program Files/Tool/tool.exe\" \" \" \"/tmp/kvupdate-0/\" tool.exe_NEW",
       {"4321", "X", "/opt/Program Files/Tool/tool.exe", " ", "/tmp/kvupdate-0/", "tool.exe_NEW"}},
      {{7, true, "null", "-a -b", "/dl/", "a.dll_NEW  b.exe_NEW"},
       "7 L null \"-a -b\" \"/dl/\" a.dll_NEW  b.exe_NEW",
       {"7", "L", "null", "-a -b", "/dl/", "a.dll_NEW", "b.exe_NEW"}},
      {{7, true, "/opt/tool", "-x", "./", ""},
       "7 L /opt/tool -x \"./\" ",
       {"7", "L", "/opt/tool", "-x", "./"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RestartCommandLine(c.request), c.text);
    EXPECT_EQ(RestartArguments(c.request), c.args) << c.text;
    // Without quotes in the values the text splits into the same arguments.
    EXPECT_EQ(SplitCommandLine(c.text), c.args) << c.text;
  }
  // A quote in a value: the text shows it as it is, the arguments keep every part in its place.
  const TRestartRequest quoted{1, false, "/opt/tool", "say \"hi there\"", "/dl/", "x_NEW"};
  EXPECT_EQ(RestartCommandLine(quoted), "1 X /opt/tool \"say \"hi there\"\" \"/dl/\" x_NEW");
  EXPECT_THAT(RestartArguments(quoted),
              ElementsAre("1", "X", "/opt/tool", "say \"hi there\"", "/dl/", "x_NEW"));
  // Inner quotes are not escaped in the text, so splitting it does not give the arguments back.
  // The text suits the report; the helper's arguments have to come from RestartArguments.
  EXPECT_NE(SplitCommandLine(RestartCommandLine(quoted)), RestartArguments(quoted));
}

TEST(RestartCommandLine, AppNeedsRestartOnlyWhenComponentsCameAndNothingStopped) {
  struct Case {
    // Rows two to four each flip one flag of the first row, the only one that needs a restart.
    bool app_close, comps_included, cancelled, needs;
  } cases[] = {
      {true, true, false, true}, {false, true, false, false},  {true, false, false, false},
      {true, true, true, false}, {false, false, false, false},
  };
  for (const auto& c : cases) {
    // A new engine for each row, so no state carries over.
    TRestartEngine engine;
    engine.SetRunState(c.app_close, c.comps_included, c.cancelled);
    EXPECT_EQ(engine.AppNeedsRestart(), c.needs) << c.app_close << c.comps_included << c.cancelled;
  }
}

// An application in "Program Files/Tool" of a scratch machine whose helper
// is a stand-in that records how it was started.
class Restart : public ::testing::Test {
 protected:
  Restart() {
    fs::create_directories(app);
    fs::create_directories(dir / "tmp");
    // Must come before any DoRestart: the relative name tool.exe is resolved against the current
    // folder, and the helper is expected to run there too.
    cwd_ = std::make_unique<ScopedCurrentDir>(app);
    engine.UI = &ui;
    engine.stand_in_helper = record;
    engine.SetApplication("tool.exe", " ", "tool.exe_NEW lib.so_NEW");
  }

  // The helper's arguments after its name, and the folder it ran in.
  std::vector<std::string> HelperStart() const {
    // The helper is a separate process, so its record may appear after DoRestart has returned.
    // ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(WaitForFile(record));
    return Lines(record);
  }
  std::vector<std::string> Expected(std::vector<std::string> args) const {
    args.push_back(Utf8Path(app));
    return args;
  }
  // The engine runs inside the test, so the process id handed to the helper is the test's own.
  std::string Pid() const { return std::to_string(getpid()); }

  // The order matters: folders, app and record are built from dir, and ini from folders.
  TempDir dir;
  const ScratchUserFolders folders{dir.path()};
  const fs::path app = dir / "Program Files" / "Tool";
  const fs::path record = dir / "helper started";
  const fs::path ini = folders.Documents() / "WUPDATE.INI";
  TRestartEngine engine;
  TScriptedEngineUI ui;

 private:
  // A pointer, because the folder must be created before it can be entered. Declared last and so
  // destroyed first, it ends the folder change before dir goes away.
  std::unique_ptr<ScopedCurrentDir> cwd_;
};

TEST_F(Restart, AsksThenStartsTheHelperAndAsksTheApplicationToEnd) {
  engine.Logging = true;
  ui.Script("AskYesNo", true);
  engine.DoRestart();
  const std::string tmp = engine.WinTempDir();
  const std::string program = Utf8Path(app / "tool.exe");
  EXPECT_THAT(
      engine.reports,
      ElementsAre(
          TRestartReport{959, Utf8Path(app), 0, 0},
          TRestartReport{958, Pid() + " L \"" + program + "\" \" \" \"" + tmp + "\" tool.exe_NEW lib.so_NEW",
                         0, 0}));
  EXPECT_THAT(HelperStart(),
              ElementsAreArray(Expected({Pid(), "L", program, " ", tmp, "tool.exe_NEW", "lib.so_NEW"})));
  ASSERT_THAT(ui.Steps(), ElementsAre("AskYesNo", "RequestApplicationEnd"));
  EXPECT_EQ(ui.Calls()[0].args[0], "Shutdown application to update executable files ?");
  EXPECT_EQ(ReadFileBytes(ini), "[CONFIG]\nLOGFILENAME=WUPDATE.LOG\nHEALTHCHECK=30\n");
}

TEST_F(Restart, ProgramAndParameterArguments) {
  struct Case {
    std::string app_name, app_param;
    bool auto_restart;
    std::string program_text, param_text;  // as the report shows them
    std::string program_arg, param_arg;    // as the helper gets them
  } cases[] = {
#ifdef _WIN32
      {"C:\\bin\\tool.exe", " ", true, "C:\\bin\\tool.exe", "\" \"", "C:\\bin\\tool.exe", " "},
      {"C:\\My Tool\\tool.exe", "-a -b", true, "\"C:\\My Tool\\tool.exe\"", "\"-a -b\"",
       "C:\\My Tool\\tool.exe", "-a -b"},
      // A backslash before the closing quote of a quoted argument must not escape it.
      {"C:\\bin\\tool.exe", "C:\\My Files\\", true, "C:\\bin\\tool.exe", "\"C:\\My Files\\\"",
       "C:\\bin\\tool.exe", "C:\\My Files\\"},
      {"tool.exe", "-x", false, "null", "-x", "null", "-x"},
      {"C:\\Programme\\Größe\\tool.exe", "-t Grüße", true, "C:\\Programme\\Größe\\tool.exe", "\"-t Grüße\"",
       "C:\\Programme\\Größe\\tool.exe", "-t Grüße"},
      {"C:\\bin\\tool.exe", "say \"hi there\"", true, "C:\\bin\\tool.exe", "\"say \"hi there\"\"",
       "C:\\bin\\tool.exe", "say \"hi there\""},
#else
      {"/usr/bin/tool", " ", true, "/usr/bin/tool", "\" \"", "/usr/bin/tool", " "},
      {"/opt/My Tool/tool", "-a -b", true, "\"/opt/My Tool/tool\"", "\"-a -b\"", "/opt/My Tool/tool",
       "-a -b"},
      {"tool.exe", "-x", false, "null", "-x", "null", "-x"},
      {"/opt/Größe/tool", "-t Grüße", true, "/opt/Größe/tool", "\"-t Grüße\"", "/opt/Größe/tool", "-t Grüße"},
      {"/usr/bin/tool", "say \"hi there\"", true, "/usr/bin/tool", "\"say \"hi there\"\"", "/usr/bin/tool",
       "say \"hi there\""},
#endif
  };
  engine.SetRunState(true, true, false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app_name + " " + c.app_param);
    fs::remove(record);
    engine.reports.clear();
    engine.SetApplication(c.app_name, c.app_param, "a_NEW b_NEW", true);
    engine.AutoRestart = c.auto_restart;
    engine.DoRestart();
    const std::string tmp = engine.WinTempDir();
    ASSERT_EQ(engine.reports.size(), 2u);
    EXPECT_EQ(engine.reports[1].param,
              Pid() + " X " + c.program_text + " " + c.param_text + " \"" + tmp + "\" a_NEW b_NEW");
    EXPECT_THAT(HelperStart(),
                ElementsAreArray(Expected({Pid(), "X", c.program_arg, c.param_arg, tmp, "a_NEW", "b_NEW"})));
    // The field keeps the quotes the command line gave it.
    EXPECT_EQ(engine.AppParam(), c.param_text);
  }
  // The download folder is TempDirectory as it is set when the system's is not used.
  // The field is quoted already: the second restart quotes it no further.
  fs::remove(record);
  engine.reports.clear();
  engine.UseWinTempDir = false;
  engine.TempDirectory = "downloads";
  fs::create_directories(app / "downloads");
  engine.DoRestart();
  const Case& last = cases[std::size(cases) - 1];
  EXPECT_THAT(HelperStart(), ElementsAreArray(Expected({Pid(), "X", last.program_arg, last.param_arg,
                                                        "downloads", "a_NEW", "b_NEW"})));
  EXPECT_EQ(engine.reports[1].param,
            Pid() + " X " + last.program_text + " " + last.param_text + " \"downloads\" a_NEW b_NEW");
  EXPECT_EQ(engine.AppParam(), last.param_text);
}

TEST_F(Restart, RefusalsLeaveTheApplicationRunning) {
  // The user says No.
  ui.Script("AskYesNo", false);
  engine.DoRestart();
  EXPECT_THAT(ui.Steps(), ElementsAre("AskYesNo"));
  // OnAppRestart decides, silentrestart or not, and no question is asked.
  int raised = 0;
  // The handler receives allow as true and has to clear it to refuse.
  engine.OnAppRestart = [&](TUpdateEngine&, bool& allow) {
    ++raised;
    EXPECT_TRUE(allow);
    allow = false;
  };
  for (bool silent : {false, true}) {
    engine.SetApplication("tool.exe", " ", "a_NEW", silent);
    engine.DoRestart();
  }
  EXPECT_EQ(raised, 2);
  // A cancel answered by OnProgressCancel comes before everything.
  engine.OnProgressCancel = [](TUpdateEngine&, bool& cancel) { cancel = true; };
  engine.DoRestart();
  // Still 2: the cancel ends DoRestart before OnAppRestart is raised.
  EXPECT_EQ(raised, 2);

  EXPECT_THAT(ui.Steps(), ElementsAre("AskYesNo"));
  // Four calls give four 959: the user's No, two refusals by the handler and the cancel, which
  // adds 964. No 958 means that none got as far as the command line.
  EXPECT_THAT(engine.ReportIds(), ElementsAre(959, 959, 959, 959, 964));
  EXPECT_FALSE(fs::exists(ini));
  EXPECT_FALSE(fs::exists(engine.WinTempDir() + "wusetup.exe"));
  // A helper started by mistake would need a moment to write its record; checking at once could
  // miss it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fs::exists(record));
}

TEST_F(Restart, SilentRestartAndOnAppDoClose) {
  engine.SetApplication("tool.exe", " ", "a_NEW", true);
  int closed = 0;
  // With this handler set, closing is left to it and RequestApplicationEnd is not called.
  engine.OnAppDoClose = [&](TUpdateEngine&) { ++closed; };
  engine.DoRestart();
  EXPECT_EQ(closed, 1);
  EXPECT_THAT(ui.Steps(), IsEmpty());  // no question, and the engine does not end the application
  // The wait also makes sure the first helper has written before the record is removed; a late
  // write could pass for the second helper's.
  EXPECT_TRUE(WaitForFile(record));
  // OnAppRestart allowing it: the same, without looking at silentrestart.
  fs::remove(record);
  engine.SetApplication("tool.exe", " ", "a_NEW", false);
  // Leaving allow untouched means consent, as it comes in true; the handler's decision replaces
  // the question even with silentrestart off.
  engine.OnAppRestart = [](TUpdateEngine&, bool&) {};
  engine.DoRestart();
  EXPECT_EQ(closed, 2);
  EXPECT_THAT(ui.Steps(), IsEmpty());
  EXPECT_TRUE(WaitForFile(record));
}

TEST_F(Restart, WupdateIniKeepsWhatElseItHolds) {
  fs::create_directories(ini.parent_path());
  std::ofstream(ini, std::ios::binary)
      << "; the user's notes\n[CONFIG]\nLOGFILENAME=old.log\nKEEP=1\n\n[OTHER]\nx=y\n";
  engine.SetLogFileName(Utf8Path(dir / "logs/run.log"));
  engine.SetApplication("tool.exe", " ", "a_NEW", true);
  engine.DoRestart();
  EXPECT_EQ(ReadFileBytes(ini),
            "; the user's notes\n[CONFIG]\nLOGFILENAME=" + Utf8Path(dir / "logs/run.log") +
                "\nKEEP=1\nHEALTHCHECK=30\n\n[OTHER]\nx=y\n");
  EXPECT_TRUE(WaitForFile(record));
}

TEST_F(Restart, TheEmbeddedHelperIsWrittenOutFreshAndExecutable) {
  engine.stand_in_helper.clear();
  const std::string helper = engine.WinTempDir() + "wusetup.exe";
  // Another program already lies under the helper's name; the comparison below fails if it is
  // kept.
  dir.Write("planted", "#!/bin/sh\necho planted\n");
  fs::copy_file(dir / "planted", helper);
  engine.ExtractRestartHelper();
  // The build's helper, stripped as it was embedded.
  EXPECT_EQ(ReadFileBytes(helper),
            ReadFileBytes(fs::path(std::getenv("KV_BUILD_DIR")) / "engine/upd/wusetup.exe"));
  EXPECT_FALSE(fs::exists(engine.WinTempDir() + "wusetup.ex_"));
  struct stat st {};
  ASSERT_EQ(stat(helper.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  // The argument is no process id, yet the helper must run and end with 0, which shows that the
  // file written really is a program that starts.
  const CommandResult run = RunCommand({helper, "not a process"});
  EXPECT_EQ(run.exit_code, 0) << run.output;

  // An expansion that cannot put wusetup.exe in place is an error, not a stale helper.
  fs::remove(helper);
  // A folder with something in it can neither be overwritten by a file nor be removed by a plain
  // delete.
  fs::create_directories(helper + "/in the way");
  EXPECT_THROW(engine.ExtractRestartHelper(), std::system_error);
  EXPECT_TRUE(fs::is_directory(helper));
  EXPECT_FALSE(fs::exists(engine.WinTempDir() + "wusetup.ex_"));
  // DoRestart passes the error on, and nothing is started.
  engine.SetApplication("tool.exe", " ", "a_NEW", true);
  EXPECT_THROW(engine.DoRestart(), std::system_error);
  // The error comes before the 958 report and before any step of the ui, so the application is not
  // asked to end.
  EXPECT_THAT(engine.ReportIds(), ElementsAre(959));
  EXPECT_THAT(ui.Steps(), IsEmpty());
}

#ifndef _WIN32
// With the temporary folder on a file system that runs no programs, the
// helper cannot start: reported, and the application keeps running. (Linux
// only: no Windows file system is mounted without the right to run programs.)
TEST_F(Restart, AHelperThatCannotStartIsReportedAndTheApplicationKeepsRunning) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a noexec file system needs root (CI runs these as root)";
  // Lies beside tmp, not in it, so the parent can read it although the mount exists only for the
  // child.
  const fs::path outcome = dir / "outcome";
  // The child works on a copy of the fixture; its results return through the outcome file, and
  // exit code 77 means that the mount could not be set up.
  const pid_t child = fork();
  if (child == 0) {
    // A mount namespace of its own, so that the mount is seen by nobody else.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      _exit(77);
    if (mount("tmpfs", (dir / "tmp").c_str(), "tmpfs", MS_NOEXEC | MS_NOSUID | MS_NODEV, "mode=0755") != 0)
      _exit(77);
    engine.stand_in_helper.clear();
    engine.SetApplication("tool.exe", " ", "a_NEW", true);
    engine.UpdateUpdate = wuuSilent;
    bool closed = false;
    engine.OnAppDoClose = [&](TUpdateEngine&) { closed = true; };
    // Run with the handler and then without it, so that neither way of closing the application
    // goes unchecked.
    engine.DoRestart();
    engine.OnAppDoClose = nullptr;
    engine.DoRestart();
    std::ofstream out(outcome);
    for (const auto& r : engine.reports)
      out << r.id << "|" << r.param << "|" << r.status << "|" << r.err << "\n";
    for (const auto& step : ui.Steps()) out << step << "\n";
    out << (closed ? "closed" : "not closed") << "\n";
    // Needed before _exit, which runs no destructors and would lose what the stream still buffers.
    out.close();
    // Ends without destructors, so the child's copy of dir does not delete the folder the parent
    // still uses.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::string helper =
      (dir / "tmp").string() + "/kvupdate-" + std::to_string(geteuid()) + "/wusetup.exe";
  // 13 is EACCES, the error Linux gives for running a program from a noexec mount.
  const std::string cannot = "976|Cannot start " + helper + ": Permission denied|1|13";
  const auto lines = Lines(outcome);
  // Two runs of three reports each (959, 958, 976) and the closing line make 7; a step of the ui
  // would add a line.
  ASSERT_EQ(lines.size(), 7u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "959|" + Utf8Path(app) + "|0|0");
  EXPECT_TRUE(lines[1].starts_with("958|")) << lines[1];
  EXPECT_EQ(lines[2], cannot);
  EXPECT_EQ(lines[5], cannot);
  EXPECT_EQ(lines[6], "not closed");  // and no RequestApplicationEnd either: no steps at all
}
#endif

}  // namespace
