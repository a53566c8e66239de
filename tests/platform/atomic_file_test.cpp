#include "platform/AtomicFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "platform/StaleTempFiles.h"
#include "tests/support/ChildTempWriter.h"
#include "tests/support/FolderListing.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class AtomicFileTest : public ::testing::Test {
 protected:
#ifndef _WIN32
  AtomicFileTest() : old_umask_(umask(022)) {}
  ~AtomicFileTest() override { umask(old_umask_); }
  TempDir tmp;

 private:
  mode_t old_umask_;
#else
  TempDir tmp;
#endif
};

#ifndef _WIN32  // Windows keeps no permission bits
TEST_F(AtomicFileTest, NewFileGetsTheUmaskModeAndReplacedFileKeepsItsMode) {
  WriteFileAtomically(tmp / "new.txt", "fresh");
  EXPECT_EQ(ReadFileBytes(tmp / "new.txt"), "fresh");
  EXPECT_EQ(fs::status(tmp / "new.txt").permissions(), fs::perms(0644));

  tmp.Write("tool.exe", "old");
  fs::permissions(tmp / "tool.exe", fs::perms(0751));
  WriteFileAtomically(tmp / "tool.exe", "new");
  EXPECT_EQ(ReadFileBytes(tmp / "tool.exe"), "new");
  EXPECT_EQ(fs::status(tmp / "tool.exe").permissions(), fs::perms(0751));
  EXPECT_THAT(SortedNames(tmp.path()), ElementsAre("new.txt", "tool.exe"));  // no temporary left behind
}
#endif

// Until Commit() the new file has no name (on Windows, which has no unnamed
// files, a name nobody else may remove), so that nothing of it is left when
// the writer is killed; dropped, it leaves the target as it was.
TEST_F(AtomicFileTest, UncommittedWriterLeavesTargetUntouched) {
  tmp.Write("kept.txt", "old");
  {
    TAtomicFile file(tmp / "kept.txt");
    file.Write("half of the new");
#ifdef _WIN32
    RemoveStaleTempFiles(tmp.path().string(), IsPartName);
    EXPECT_THAT(SortedNames(tmp.path()), ElementsAre(file.TempPath().filename().string(), "kept.txt"));
#else
    EXPECT_THAT(SortedNames(tmp.path()), ElementsAre("kept.txt"));
#endif
  }
  { TAtomicFile never_there(tmp / "absent.txt"); }
  EXPECT_EQ(ReadFileBytes(tmp / "kept.txt"), "old");
  EXPECT_THAT(SortedNames(tmp.path()), ElementsAre("kept.txt"));
}

// A writer of the same target killed after naming its file left it; the next
// write of that target removes it, and leaves those of other targets and of
// live writers alone.
TEST_F(AtomicFileTest, StaleTemporariesOfTheSameTargetGoWithTheNextWrite) {
  TChildTempWriter killed(tmp / "WUPDATE.INI"), live(tmp / "WUPDATE.INI"), other(tmp / "other.ini");
  killed.Kill();
  other.Kill();
  WriteFileAtomically(tmp / "WUPDATE.INI", "[Restart]\n");
  EXPECT_FALSE(fs::exists(killed.temp()));
  EXPECT_TRUE(fs::exists(live.temp()));
  EXPECT_TRUE(fs::exists(other.temp()));
  EXPECT_EQ(ReadFileBytes(tmp / "WUPDATE.INI"), "[Restart]\n");
}

TEST_F(AtomicFileTest, MissingFolderThrowsWithThePath) {
  const fs::path target = tmp / "gone/file.txt";
  try {
    WriteFileAtomically(target, "x");
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    EXPECT_THAT(e.what(), HasSubstr(target.string()));
  }
}

TEST_F(AtomicFileTest, NameAtTheFileSystemLimitCanBeReplaced) {
  const std::string name(255, 'n');
  tmp.Write(name, "old");
  WriteFileAtomically(tmp / name, "new");
  EXPECT_EQ(ReadFileBytes(tmp / name), "new");
}

#ifndef _WIN32  // links are a privilege there
// A link at the target is replaced, never written through.
TEST_F(AtomicFileTest, LinkAtTheTargetIsReplacedNotFollowed) {
  tmp.Write("outside.txt", "untouched");
  fs::create_symlink(tmp / "outside.txt", tmp / "link.txt");
  WriteFileAtomically(tmp / "link.txt", "new");
  EXPECT_FALSE(fs::is_symlink(tmp / "link.txt"));
  EXPECT_EQ(ReadFileBytes(tmp / "link.txt"), "new");
  EXPECT_EQ(ReadFileBytes(tmp / "outside.txt"), "untouched");
}

#endif

}  // namespace
