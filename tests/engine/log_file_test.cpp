/*
 * Checks which file a log line ends up in and what happens when that file cannot be used. The log
 * name is process-wide: a test sets it through an engine, the free function AppendLogLine writes
 * to the file it leads to, and the bytes are then read back. A bare name goes to the Documents
 * folder, while one with a folder part is used as given. Lines end in CR LF on every platform.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <system_error>

#include "engine/Log.h"
#include "engine/UpdateEngine.h"
#include "platform/PathRoutines.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// A home folder of its own, so that a bare log name lands in its Documents folder.
class LogFile : public ::testing::Test {
 protected:
  // The order of these members matters: home_env takes its value from home, and both variables are
  // set before the engine is built.
  TempDir home;
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv config_env{"XDG_CONFIG_HOME", std::nullopt};
  TUpdateEngine engine;  // sets the process-wide name to WUPDATE.LOG
};

TEST_F(LogFile, BareNameGoesToTheDocumentsFolderWhichIsCreated) {
#ifdef _WIN32
  // The shell's Documents folder, in the prefix the tests run in.
  const fs::path documents = PathFromUtf8(GetShellFolder(CSIDL_PERSONAL));
  ASSERT_FALSE(documents.empty());
#else
  const fs::path documents = home / "Documents";
#endif
  const fs::path log = documents / "WUPDATE.LOG";
  // Lines are appended, so a log left in a real Documents folder would break the exact comparison
  // below.
  fs::remove(log);
  EXPECT_EQ(LogFilePath(), log.string());
  AppendLogLine("first");
  AppendLogLine("second");
  EXPECT_EQ(ReadFileBytes(log), "first\r\nsecond\r\n");
  fs::remove(log);
}

// $HOME and the XDG user folders are Linux's.
#ifndef _WIN32
TEST_F(LogFile, DocumentsFolderFromTheUserDirsFile) {
  // Written after the engine was built, yet it still decides the folder, so the lookup happens no
  // earlier than the append.
  home.Write(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  AppendLogLine("line");
  EXPECT_EQ(ReadFileBytes(home / "Papers/WUPDATE.LOG"), "line\r\n");
}
#endif

TEST_F(LogFile, RelativeNameWritesUnderTheCurrentFolder) {
  TempDir work;
  ScopedCurrentDir cwd(work.path());
  // Both spellings lead to one file, so the second line follows the first; the text itself keeps
  // its backslash.
  for (const char* name : {"logs/run.log", "logs\\run.log"}) {
    engine.SetLogFileName(name);
    AppendLogLine(name);
  }
  EXPECT_EQ(ReadFileBytes(work / "logs/run.log"), "logs/run.log\r\nlogs\\run.log\r\n");
  EXPECT_FALSE(fs::exists(home / "Documents"));
}

TEST_F(LogFile, AppendsToAnExistingFileAndCreatesDeepFolders) {
  auto log = home.Write("var/log/old.log", "kept\r\n");
  engine.SetLogFileName(log.string());
  AppendLogLine("added");
  EXPECT_EQ(ReadFileBytes(log), "kept\r\nadded\r\n");

  engine.SetLogFileName((home / "a/b/c/new.log").string());
  AppendLogLine("deep");
  EXPECT_EQ(ReadFileBytes(home / "a/b/c/new.log"), "deep\r\n");
}

TEST_F(LogFile, FolderOrFileThatCannotBeMadeDropsTheLine) {
  // A regular file in the folder's place makes creating blocker/sub fail; for blocker/run.log the
  // parent exists but is no folder.
  home.Write("blocker", "a file where a folder should be");
  engine.SetLogFileName((home / "blocker/sub/run.log").string());
  EXPECT_NO_THROW(AppendLogLine("lost"));
  engine.SetLogFileName((home / "blocker/run.log").string());
  EXPECT_NO_THROW(AppendLogLine("lost"));
  fs::create_directories(home / "dir.log");
  engine.SetLogFileName((home / "dir.log").string());  // a folder of that name: cannot be opened
  EXPECT_NO_THROW(AppendLogLine("lost"));
  EXPECT_EQ(ReadFileBytes(home / "blocker"), "a file where a folder should be");
}

TEST_F(LogFile, FailingWriteOfAnOpenedFileThrowsWithThePath) {
  // This device opens normally and fails on writing, which throws, unlike a failed open, which
  // only drops the line.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  engine.SetLogFileName("/dev/full");
  try {
    AppendLogLine("does not fit");
    FAIL() << "no exception";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_space_on_device);
    EXPECT_NE(std::string(e.what()).find("/dev/full"), std::string::npos);
  }
  // Status reports raise it the same way; with Logging off nothing is written.
  TTestEngine reporting;
  reporting.SetLogFileName("/dev/full");
  EXPECT_NO_THROW(reporting.Report(msgControlFileFound));
  reporting.Logging = true;
  EXPECT_THROW(reporting.Report(msgControlFileFound), std::system_error);
}

#ifndef _WIN32
TEST_F(LogFile, NoHomeMeansTheBareNameIsRelative) {
  // Overrides the fixture's HOME for this test only.
  ScopedEnv no_home("HOME", std::nullopt);
  TempDir work;
  ScopedCurrentDir cwd(work.path());
  AppendLogLine("here");
  EXPECT_EQ(ReadFileBytes(work / "WUPDATE.LOG"), "here\r\n");
}
#endif

}  // namespace
