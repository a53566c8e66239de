// The lock an update run holds on its installation: one per program folder,
// whatever path leads to it, and refused to a second run while held.
#include "engine/InstallationLock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/PrivateTempFolder.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class InstallationLockTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "one" / "sub");
    fs::create_directories(dir_ / "two");
  }
  void TearDown() override {
    // The lock files are this test's own; nothing else is named by these folders.
    for (const std::string& folder : {One(), Two()}) fs::remove(InstallationLockPath(folder));
  }
  std::string One() const { return (dir_ / "one").string(); }
  std::string Two() const { return (dir_ / "two").string(); }

  TempDir dir_;
};

TEST_F(InstallationLockTest, EveryPathToAnInstallationMeetsOneLockAndAnotherInstallationHasItsOwn) {
  const std::string lock = InstallationLockPath(One());
  EXPECT_TRUE(IsBelowPrivateTempFolder(lock)) << lock;
  std::vector<std::string> spellings = {One() + "/", One() + "/sub/.."};
#ifndef _WIN32
  fs::create_directory_symlink(dir_ / "one", dir_ / "link");
  spellings.push_back((dir_ / "link").string());
#endif
  for (const std::string& spelling : spellings) EXPECT_EQ(InstallationLockPath(spelling), lock) << spelling;
  EXPECT_NE(InstallationLockPath(Two()), lock);
}

TEST_F(InstallationLockTest, ASecondRunOnTheInstallationIsRefusedWhileTheFirstHoldsIt) {
  std::optional<TFileLock> first = HoldInstallation(One());
  ASSERT_TRUE(first);
  EXPECT_FALSE(HoldInstallation(One() + "/sub/.."));
  EXPECT_TRUE(HoldInstallation(Two()));
  first.reset();
  EXPECT_TRUE(HoldInstallation(One()));
}

TEST_F(InstallationLockTest, AProgramFolderThatCannotBeExaminedIsAnError) {
  EXPECT_THROW(HoldInstallation((dir_ / "gone").string()), std::system_error);
}

}  // namespace
