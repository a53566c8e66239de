// The program's log file: where it goes, and its rotation when it has grown.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/ProgramLog.h"
#include "platform/CurrentFolder.h"
#include "platform/KnownFolders.h"
#include "platform/PathText.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& p) { return Utf8Path(p); }

TEST(ProgramLog, TheDefaultIsAFileOfItsOwnInTheUsersStateFolder) {
  const fs::path log = PathFromUtf8(DefaultLogFile());
  EXPECT_EQ(Utf8(log.parent_path().parent_path()), UserStateFolder());
  EXPECT_EQ(Utf8(log.parent_path().filename()), "kvupdate");
  EXPECT_EQ(Utf8(log.filename()), "KVUpdate.log");
#ifndef _WIN32
  // With neither variable there is no folder to build a default from, and both calls answer with
  // an empty name.
  ScopedEnv no_home("HOME", std::nullopt);
  ScopedEnv no_state("XDG_STATE_HOME", std::nullopt);
  EXPECT_EQ(DefaultLogFile(), "");
  EXPECT_EQ(PrepareLogFile(""), "");
#endif
}

TEST(ProgramLog, ALogAtItsBoundBecomesItsPredecessor) {
  TempDir dir;
  const std::string log = Utf8(dir / "KVUpdate.log");
  const std::string older = log + ".1";
  struct Case {
    const char* what;
    size_t size;  // of the log before; npos: none
    bool rotated;
  } cases[] = {
      {"no log yet", std::string::npos, false},
      {"below the bound", 99, false},
      {"at the bound", 100, true},
      {"above it", 250, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case sets up both files anew, because a rotated case leaves its own bytes in the
    // predecessor. Finding "the one before" afterwards therefore shows that nothing was moved.
    fs::remove(PathFromUtf8(log));
    dir.Write("KVUpdate.log.1", "the one before");
    if (c.size != std::string::npos) dir.Write("KVUpdate.log", std::string(c.size, 'x'));
    EXPECT_TRUE(RotateLogFile(log, 100));
    // Rotation moves the log away and puts no empty one in its place. With the bound of 100, a log
    // of 99 bytes stays and one of 100 goes.
    EXPECT_EQ(fs::exists(PathFromUtf8(log)), c.size != std::string::npos && !c.rotated);
    // Only one predecessor is kept: a rotation replaces the text that was there.
    EXPECT_EQ(ReadFileBytes(PathFromUtf8(older)), c.rotated ? std::string(c.size, 'x') : "the one before");
  }
}

TEST(ProgramLog, AChosenFileIsUsedAsNamedAndARelativeOneFromTheCurrentFolder) {
  TempDir dir;
  EXPECT_EQ(PrepareLogFile(Utf8(dir / "chosen.log")), Utf8(dir / "chosen.log"));
  const std::string current = CurrentFolder();
  ASSERT_TRUE(MakeCurrentFolder(Utf8(dir.path())));
  const std::string relative = PrepareLogFile("here.log");
  // The current folder belongs to the whole process, so it is put back before the check and before
  // the temporary folder goes away. The comparison then also shows that the relative name was made
  // absolute during the call.
  MakeCurrentFolder(current);
  EXPECT_EQ(fs::path(PathFromUtf8(relative)), fs::path(dir.path() / "here.log"));
}

#ifndef _WIN32  // there the folder is the shell's
TEST(ProgramLog, TheDefaultFileIsRotatedToo) {
  TempDir dir;
  ScopedEnv state("XDG_STATE_HOME", Utf8(dir.path()));
  // Exactly the bound, the smallest size that is rotated.
  dir.Write("kvupdate/KVUpdate.log", std::string(kLogFileBound, 'x'));
  EXPECT_EQ(PrepareLogFile(""), Utf8(dir / "kvupdate/KVUpdate.log"));
  EXPECT_FALSE(fs::exists(dir / "kvupdate/KVUpdate.log"));
  EXPECT_EQ(fs::file_size(dir / "kvupdate/KVUpdate.log.1"), kLogFileBound);
}
#endif

}  // namespace
