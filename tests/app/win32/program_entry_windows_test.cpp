// KVUpdate.exe itself, a program of the window subsystem: its command line
// answers on its standard output, and a run shows the window until it is
// closed, then exits with its outcome's status.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "platform/ProcessInfo.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"
#include "tests/support/windows/WindowDriver.h"

namespace {

namespace fs = std::filesystem;
namespace wd = window_driver;
using testing::HasSubstr;

fs::path BuiltProgram() {
  return fs::path(OwnExecutableFolder()) / ".." / ".." / ".." / "bin" / "KVUpdate.exe";
}

TEST(ProgramEntry, TheCommandLineIsAnsweredOnStandardOutput) {
  struct Case {
    const char* argument;
    int status;
    const char* says;
  } cases[] = {
      {"--version", 0, "Korvel Update " KV_PROJECT_VERSION},
      {"--help", 0, "Usage:"},
      {"--bogus", 2, ""},  // its complaint goes to standard error, which is not gathered here
      // No installed release is recorded in the test's prefix: answered without a window or the network.
      {"--repair", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    const CommandResult r = RunCommand({BuiltProgram().string(), c.argument});
    EXPECT_EQ(r.exit_code, c.status);
    EXPECT_THAT(r.output, HasSubstr(c.says));
  }
}

// A check that cannot reach its server: the outcome is printed, closing the
// window shows the install hint, and the exit status is that of a failure.
TEST(ProgramEntry, ARunShowsTheWindowUntilItIsClosedAndExitsWithItsOutcome) {
  TempDir install;
  fs::copy_file(BuiltProgram(), install / "KVUpdate.exe");
  std::ofstream(install / "KVUpdate.ini") << "[Update]\nhost=127.0.0.1:9\n";
  std::future<CommandResult> run = std::async(std::launch::async, [&] {
    return RunCommand({(install / "KVUpdate.exe").string(), "--log", (install / "run.log").string()});
  });

  HWND window = wd::FindTopLevel("Korvel Update", "KorvelUpdateWindow");
  ASSERT_NE(window, nullptr) << "no window";
  HWND status = wd::ChildrenOfClass(window, "msctls_statusbar32").at(0);
  ASSERT_TRUE(wd::WaitUntil([&] { return !wd::Text(status).empty(); })) << "the check did not end";
  wd::Close(window);
  HWND hint = wd::FindTopLevel([](HWND w) {
    if (wd::ClassName(w) != "#32770") return false;
    for (HWND text : wd::ChildrenOfClass(w, "Static"))
      if (wd::Text(text).rfind("You may need to install from ", 0) == 0) return true;
    return false;
  });
  ASSERT_NE(hint, nullptr) << "no install hint";
  wd::PressEnter(hint);

  const CommandResult r = run.get();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.output, HasSubstr("Cannot connect to the update server"));
  std::ifstream log(install / "run.log");
  const std::string logged{std::istreambuf_iterator<char>(log), {}};
  EXPECT_THAT(logged, HasSubstr("Outcome : Cannot connect to the update server"));
  EXPECT_THAT(logged, HasSubstr("(exit status 1)"));
}

}  // namespace
