#include "platform/StaleTempFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/FolderWalk.h"
#include "tests/support/ChildTempWriter.h"
#include "tests/support/FolderListing.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

// Sweeps `folder`; the names the sweep says it left must be the folder's names after it.
void Sweep(const fs::path& folder) {
  TFileHandle dir = OpenFolder(folder.string());
  if (!dir) return RemoveStaleTempFiles(folder.string(), IsPartName);
  std::vector<std::string> left;
  EXPECT_TRUE(RemoveStaleTempFiles(dir.Get(), IsPartName, &left));
  EXPECT_THAT(left, UnorderedElementsAreArray(SortedNames(folder)));
}

TEST(PartName, NamesBesideATargetAreRecognisedAndOthersAreNot) {
  for (const std::string& target :
       std::vector<std::string>{"a", "Main.exe", ".hidden", std::string(255, 'n')}) {
    const std::string name = PartNameBeside(target);
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name.rfind("." + target.substr(0, 200) + ".part-", 0), 0u) << name;
    EXPECT_TRUE(IsPartName(name)) << name;
  }
  EXPECT_NE(PartNameBeside("x"), PartNameBeside("x"));
  for (const char* other :
       {"Main.exe", ".Main.exe", "Main.exe.part-abc123", ".part-abc123", ".x.part-abc12", ".x.part-abc1234",
        ".x.part-abc12!", ".x.part-abc123.tmp", ".x.Part-abc123", "WUPD1234.TMP"})
    EXPECT_FALSE(IsPartName(other)) << other;
  // The names of one target's temporaries, and no other's.
  const std::string long_name(255, 'n');
  struct Case {
    std::string name, target;
    bool of;
  } cases[] = {
      {PartNameBeside("WUPDATE.INI"), "WUPDATE.INI", true},
      {PartNameBeside(long_name), long_name, true},
      {PartNameBeside("WUPDATE.INI"), "WUPDATE.IN", false},
      {PartNameBeside("WUPDATE.INI"), "UPDATE.INI", false},
      {PartNameBeside("WUPDATE.INI.bak"), "WUPDATE.INI", false},
      {".WUPDATE.INI.part-abc12", "WUPDATE.INI", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPartNameOf(c.name, c.target), c.of) << c.name << " of " << c.target;
}

// A writer killed mid-write leaves its temporary file; a writer that lives
// holds it locked, also from another process, and keeps it.
TEST(StaleTempFiles, RemovesWhatAKilledWriterLeftAndKeepsLiveWritersFiles) {
  TempDir tmp;
  TChildTempWriter killed(tmp / "killed.dat"), live(tmp / "live.dat");
  // A live writer in this very process.
  TFileHandle dir = OpenFolder(tmp.path().string());
  std::string own;
  TFileHandle own_file = CreateLockedTempFile(
      dir.Get(), [] { return PartNameBeside("own.dat"); }, 0666, own);
  ASSERT_TRUE(own_file);
  ASSERT_TRUE(fs::exists(killed.temp()));
  Sweep(tmp.path());
  EXPECT_TRUE(fs::exists(killed.temp()));  // its writer still runs

  killed.Kill();
  Sweep(tmp.path());
  EXPECT_FALSE(fs::exists(killed.temp()));
  EXPECT_TRUE(fs::exists(live.temp()));
  EXPECT_TRUE(fs::exists(tmp / own));
  live.Kill();
  Sweep(tmp.path());
  EXPECT_FALSE(fs::exists(live.temp()));
  EXPECT_THAT(SortedNames(tmp.path()), ElementsAre(own));
  own_file.Close();
  Sweep(tmp.path());
  EXPECT_THAT(SortedNames(tmp.path()), ElementsAre());
}

#ifndef _WIN32  // links are a privilege there
// Only regular files of a temporary name go; a link of such a name is
// neither followed nor removed, and nothing else is touched.
TEST(StaleTempFiles, LeavesLinksFoldersAndOtherNamesAlone) {
  TempDir tmp;
  const fs::path folder = tmp / "folder";
  tmp.Write("outside/.target.part-abcdef", "outside, of a temporary name");
  tmp.Write("folder/.data.part-QWE123", "left by a dead writer");
  tmp.Write("folder/data.part-QWE123", "not a temporary name");
  tmp.Write("folder/.data.part-QWE12", "not a temporary name");
  fs::create_directory(folder / ".sub.part-abcdef");
  fs::create_symlink(tmp / "outside/.target.part-abcdef", folder / ".link.part-abcdef");
  fs::create_symlink(tmp / "outside", folder / ".dir.part-abcdef");
  Sweep(folder);
  EXPECT_THAT(SortedNames(folder),
              UnorderedElementsAre(".data.part-QWE12", "data.part-QWE123", ".sub.part-abcdef",
                                   ".link.part-abcdef", ".dir.part-abcdef"));
  EXPECT_THAT(SortedNames(tmp / "outside"), ElementsAre(".target.part-abcdef"));
  // A missing folder has nothing to remove.
  Sweep(tmp / "missing");
}
#endif

// A taken name is passed over, and the file made is locked against cleaners.
TEST(StaleTempFiles, NewTempFileTakesAFreeNameAndIsLocked) {
  TempDir tmp;
  tmp.Write(".a.part-taken1", "someone else's");
  TFileHandle folder = OpenFolder(tmp.path().string());
  ASSERT_TRUE(folder);
  const char* names[] = {".a.part-taken1", ".a.part-free12"};
  int asked = 0;
  std::string name;
  TFileHandle file = CreateLockedTempFile(
      folder.Get(), [&] { return std::string(names[asked++]); }, 0640, name);
  ASSERT_TRUE(file);
  EXPECT_EQ(name, ".a.part-free12");
  EXPECT_EQ(ReadFileBytes(tmp / ".a.part-taken1"), "someone else's");
#ifdef _WIN32
  EXPECT_FALSE(DeleteFileW((tmp / name).c_str()));
#else
  TFileHandle other(open((tmp / name).c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_NE(flock(other.Get(), LOCK_EX | LOCK_NB), 0);
#endif
}

}  // namespace
