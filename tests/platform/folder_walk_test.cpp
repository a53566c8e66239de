/*
 * Tests OpenFolderBelow(), which walks a relative path from an open base folder and returns a
 * handle to the last level, or an empty handle with the reason in errno. Its third argument
 * decides whether missing levels are made, and a callback runs for each level made. One test
 * covers mainly paths that open, the other paths that are refused.
 */
#include "platform/FolderWalk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

bool SameFolder(int fd, const fs::path& path) {
  struct stat a {
  }, b{};
  // Device and inode together identify a folder whatever path led to it; a failed call counts as a
  // mismatch.
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

TEST(FolderWalk, OpensAndMakesLevelsBelowTheBase) {
  TempDir tmp;
  fs::create_directories(tmp / "base/have");
  TFileHandle base = OpenFolder((tmp / "base").string());
  ASSERT_TRUE(base);
  // The cases run in order on one tree: have/a/b makes a and b, so the next spelling of that path
  // finds them and makes 0.
  struct Case {
    const char* relative;
    const char* lands_in;
    int new_levels;
  } cases[] = {
      {"", "", 0},
      {".", "", 0},
      {"have", "have", 0},
      {"have/a/b", "have/a/b", 2},
      {"./have//a/./b/", "have/a/b", 0},
      {"new", "new", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    int created = 0;
    TFileHandle folder = OpenFolderBelow(base.Get(), c.relative, true, [&](int) { ++created; });
    ASSERT_TRUE(folder) << strerror(errno);
    EXPECT_TRUE(SameFolder(folder.Get(), tmp / "base" / c.lands_in));
    EXPECT_EQ(created, c.new_levels);
  }
  errno = 0;
  EXPECT_FALSE(OpenFolderBelow(base.Get(), "not/there", false));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(fs::exists(tmp / "base/not"));
}

// A link already standing where a level should be is never followed, at any
// depth and whatever it points to, and nothing is made through it.
TEST(FolderWalk, RefusesLinksFilesAndUpLevels) {
  TempDir tmp;
  fs::create_directories(tmp / "outside");
  fs::create_directories(tmp / "base/real");
  tmp.Write("base/file", "x");
  fs::create_directory_symlink(tmp / "outside", tmp / "base/link");
  fs::create_directory_symlink(tmp / "outside", tmp / "base/real/link");
  // The link's target is relative to base, so a walk that made folders through it would create
  // base/missing.
  fs::create_directory_symlink("missing", tmp / "base/dangling");
  TFileHandle base = OpenFolder((tmp / "base").string());
  ASSERT_TRUE(base);
  // An up level is refused even in real/../real, which would end inside base.
  struct Case {
    const char* relative;
    int error;
  } cases[] = {
      {"link", ELOOP},       {"link/sub", ELOOP},   {"real/link/sub", ELOOP},
      {"dangling", ELOOP},   {"dangling/x", ELOOP}, {"file", ENOTDIR},
      {"file/sub", ENOTDIR}, {"..", EINVAL},        {"real/../real", EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    errno = 0;
    EXPECT_FALSE(OpenFolderBelow(base.Get(), c.relative, true));
    EXPECT_EQ(errno, c.error) << strerror(errno);
  }
  EXPECT_TRUE(fs::is_empty(tmp / "outside"));
  EXPECT_FALSE(fs::exists(tmp / "base/missing"));
}

}  // namespace
