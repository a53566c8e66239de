// The restart helper as a Windows program: it waits for a real process of
// the application, replaces the application's program file once that
// process has ended (Windows refuses while it runs) and starts the new one.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/KnownFolders.h"
#include "platform/Process.h"
#include "platform/ProcessInfo.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;

// The application: this test program again, in one of the disabled cases.
TEST(HelperWindowsApp, DISABLED_RunsForItsTime) {
  const char* ms = std::getenv("KV_APP_RUN_MS");
  std::this_thread::sleep_for(std::chrono::milliseconds(ms ? std::atoi(ms) : 0));
}
TEST(HelperWindowsApp, DISABLED_WritesWhereItRuns) {
  const char* marker = std::getenv("KV_APP_MARKER");
  ASSERT_TRUE(marker);
  std::ofstream(marker) << fs::current_path().string() << "\n" << OwnExecutablePath() << "\n";
}

std::string HelperPath() {
  std::string helper = KV_RESTART_HELPER;
  return helper[0] == '/' ? "Z:" + helper : helper;  // Wine shows Linux's folders on Z:
}

std::string Filter(const char* test) {
  return std::string("--gtest_also_run_disabled_tests --gtest_filter=HelperWindowsApp.DISABLED_") + test;
}

struct Application {
  PROCESS_INFORMATION info{};
  Application(const fs::path& program, int run_ms) {
    ScopedEnv run("KV_APP_RUN_MS", std::to_string(run_ms));
    std::wstring line = L"\"" + program.wstring() + L"\" " + fs::path(Filter("RunsForItsTime")).wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        program.parent_path().c_str(), &startup, &info))
      ADD_FAILURE() << "cannot start " << program << ": " << GetLastError();
  }
  ~Application() {
    if (!info.hProcess) return;
    TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
  }
  bool Ended(DWORD ms) const { return WaitForSingleObject(info.hProcess, ms) == WAIT_OBJECT_0; }
};

// A copy of this program with bytes of its own at the end, so that the old
// and the new one differ and both run.
std::string ProgramWith(const std::string& mark) { return ReadFileBytes(OwnExecutablePath()) + mark; }

std::vector<std::string> Lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

bool WaitForFile(const fs::path& file) {
  for (int i = 0; i < 2000 && !fs::exists(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return fs::exists(file);
}

// The helper writes its log in Documents, here the Wine prefix's own.
class HelperWindows : public ::testing::Test {
 protected:
  HelperWindows() : log_(fs::path(DocumentsFolder().value_or(".")) / "WUPDATE.LOG") { fs::remove(log_); }
  ~HelperWindows() override { fs::remove(log_); }

  ProgramOutcome RunHelper(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{HelperPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunAndWait({argv, app.string(), (dir / "helper.out").string()});
  }
  std::vector<std::string> LogTexts() const {
    static const std::regex line(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d : \[000\] (.*))");
    std::vector<std::string> texts;
    for (const std::string& l : Lines(log_)) {
      std::smatch m;
      texts.push_back(std::regex_match(l, m, line) ? std::string(m[1]) : "NOT A HELPER LINE: " + l);
    }
    return texts;
  }

  TempDir dir;
  const fs::path app = dir / "app", src = dir / "src";
  const fs::path log_;
};

TEST_F(HelperWindows, WaitsForTheApplicationThenReplacesItsProgramAndStartsTheNewOne) {
  dir.Write("app/tool.exe", ProgramWith("old tool"));
  dir.Write("src/tool.exe_NEW", ProgramWith("new tool"));
  const Application application(app / "tool.exe", 1500);
  ASSERT_FALSE(application.Ended(100));
  // While the application runs, its program cannot be replaced: the helper has to wait.
  EXPECT_FALSE(MoveFileExW((src / "tool.exe_NEW").c_str(), (app / "tool.exe").c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));

  ScopedEnv marker("KV_APP_MARKER", (dir / "started").string());
  const ProgramOutcome helper = RunHelper({std::to_string(application.info.dwProcessId), "L", "tool.exe",
                                           Filter("WritesWhereItRuns"), src.string() + "\\", "tool.exe_NEW"});
  ASSERT_TRUE(helper.Succeeded()) << helper.error << "/" << helper.exit_code
                                  << ReadFileBytes(dir / "helper.out");
  EXPECT_TRUE(application.Ended(0)) << "the helper ended before the application";
  EXPECT_EQ(ReadFileBytes(app / "tool.exe"), ProgramWith("new tool"));
  EXPECT_EQ(ReadFileBytes(src / "tool.exe_NEW"), ProgramWith("new tool"));  // the source stays

  // The new program runs, in the application's folder.
  ASSERT_TRUE(WaitForFile(dir / "started"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // written in one go, but let it close
  const std::vector<std::string> started = Lines(dir / "started");
  ASSERT_EQ(started.size(), 2u);
  EXPECT_TRUE(fs::equivalent(started[0], app));
  EXPECT_TRUE(fs::equivalent(started[1], app / "tool.exe"));
  const std::vector<std::string> texts = LogTexts();
  EXPECT_THAT(texts, Contains("Upd copying file : " + src.string() + "\\tool.exe_NEW to " + app.string() +
                              "\\tool.exe"));
  EXPECT_THAT(texts, Contains("UPD has EXE restarted"));
}

// The prefixes of an instruction file name the system's folders: {SYS} is
// moved to a scratch folder, {APP} is the helper's current folder.
TEST_F(HelperWindows, InstructionFilePlacesComponentsInTheFoldersOfItsPrefixes) {
  ScopedEnv sys("KV_SYSTEM_FOLDER", (dir / "sys").string());
  fs::create_directories(dir / "sys");
  fs::create_directories(app / "docs");
  dir.Write("src/lib.dll_NEW", "library");
  dir.Write("src/readme.txt_NEW", "read me");
  dir.Write(
      "src/setup.inf",
      "[FILES]\nCOUNT=2\nFILE1=lib.dll_NEW\nTARGET1={SYS}\\\nFILE2=readme.txt_NEW\nTARGET2={APP}\\docs\\\n");
  ASSERT_TRUE(RunHelper({"0", "L", "null", " ", src.string() + "\\", "setup.inf"}).Succeeded());
  EXPECT_EQ(ReadFileBytes(dir / "sys/lib.dll"), "library");
  EXPECT_EQ(ReadFileBytes(app / "docs/readme.txt"), "read me");
  EXPECT_THAT(LogTexts(), Contains("upd inf 1 : lib.dll_NEW {SYS}\\"));
}

// A file is the same instruction file under any letter case of its name.
TEST_F(HelperWindows, InstructionFilesThatNameEachOtherAreReadOnce) {
  fs::create_directories(app);
  dir.Write("src/lib.dll_NEW", "library");
  dir.Write("src/a.inf", "[FILES]\nCOUNT=2\nFILE1=B.INF\nFILE2=b.inf\n");
  dir.Write("src/b.inf", "[FILES]\nCOUNT=2\nFILE1=A.inf\nFILE2=lib.dll_NEW\n");
  ASSERT_TRUE(RunHelper({"0", "L", "null", " ", src.string() + "\\", "a.inf"}).Succeeded());
  EXPECT_EQ(ReadFileBytes(app / "lib.dll"), "library");
  const std::string from = src.string() + "\\";
  const std::vector<std::string> texts = LogTexts();
  ASSERT_GE(texts.size(), 3u);
  EXPECT_THAT(
      std::vector<std::string>(texts.begin() + 3, texts.end()),
      ElementsAre("Upd inf file: " + from + "a.inf", "upd inf 1 : B.INF ", "Upd inf file: " + from + "B.INF",
                  "upd inf 1 : A.inf ", "Upd inf file: " + from + "A.inf",
                  "Upd inf file failed: " + from + "A.inf : already read", "upd inf 2 : lib.dll_NEW ",
                  "Upd copying file : " + from + "lib.dll_NEW to lib.dll", "upd inf 2 : b.inf ",
                  "Upd inf file: " + from + "b.inf",
                  "Upd inf file failed: " + from + "b.inf : already read"));
}

}  // namespace
