/*
 * Checks that the per-user temporary folder is created with mode 0700, reused on the next call,
 * and refused with an exception when something unsuitable stands in its place. TMPDIR points at a
 * fresh base folder for each test, so the folder's path is known beforehand and a test can plant
 * something there before the call.
 */
#include "platform/PrivateTempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <system_error>

#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

class PrivateTempFolderTest : public ::testing::Test {
 protected:
  // Members are initialised before the body runs, so the caller's TMPDIR is copied before it is
  // overwritten.
  PrivateTempFolderTest() : saved_(getenv("TMPDIR") ? getenv("TMPDIR") : "") {
    setenv("TMPDIR", base_.path().c_str(), 1);
  }
  ~PrivateTempFolderTest() override {
    saved_.empty() ? unsetenv("TMPDIR") : setenv("TMPDIR", saved_.c_str(), 1);
  }
  // The name ends in the effective user id: for id 1000 it is "kvupdate-1000".
  fs::path Expected() const { return base_ / ("kvupdate-" + std::to_string(geteuid())); }
  mode_t Mode(const fs::path& p) const {
    struct stat st {};
    // lstat reports on a link itself and not on its target.
    EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
    // Drops the file type but keeps the set-id and sticky bits, so a stray one would fail the
    // comparison.
    return st.st_mode & 07777;
  }

  TempDir base_;
  std::string saved_;
};

TEST_F(PrivateTempFolderTest, CreatedForThisUserOnlyAndReused) {
  const mode_t old_mask = umask(0);  // a lax umask must not widen the folder
  const std::string folder = PrivateTempFolder();
  umask(old_mask);
  EXPECT_EQ(folder, Expected().string());
  EXPECT_EQ(Mode(folder), 0700u);
  // A file left inside shows that the second call kept the folder and did not make it anew.
  fs::path marker = base_.Write(Expected().filename().string() + "/kept", "x");
  EXPECT_EQ(PrivateTempFolder(), folder);
  EXPECT_TRUE(fs::exists(marker));
}

TEST_F(PrivateTempFolderTest, UnsafeFolderInItsPlaceIsRefused) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
  } cases[] = {
      {"a link to a folder of ours",
       [&](const fs::path& p) {
         fs::create_directory(base_ / "elsewhere");
         // The target is ours with mode 0700, so being a link is the only ground for refusal.
         chmod((base_ / "elsewhere").c_str(), 0700);
         fs::create_directory_symlink(base_ / "elsewhere", p);
       }},
      {"a file", [&](const fs::path& p) { base_.Write(p.filename().string(), "x"); }},
      {"a group-writable folder",
       [](const fs::path& p) {
         fs::create_directory(p);
         // Set by chmod, because the umask would filter the mode given at creation.
         chmod(p.c_str(), 0770);
       }},
      {"a folder anyone may write to",
       [](const fs::path& p) {
         fs::create_directory(p);
         chmod(p.c_str(), 0703);
       }},
  };
  for (const auto& c : cases) {
    // Clears what the row before planted. For a link this removes the link and leaves its target.
    fs::remove_all(Expected());
    c.plant(Expected());
    EXPECT_THROW(PrivateTempFolder(), std::system_error) << c.what;
  }
}

TEST_F(PrivateTempFolderTest, FolderOfAnotherOwnerIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can plant a folder owned by another user";
  fs::create_directory(Expected());
  chmod(Expected().c_str(), 0700);
  // The mode is already 0700, so the owner is all that differs from an acceptable folder.
  ASSERT_EQ(chown(Expected().c_str(), 65534, 65534), 0);
  try {
    PrivateTempFolder();
    ADD_FAILURE() << "accepted a folder of another user";
  } catch (const std::system_error& e) {
    // The message must name the refused path.
    EXPECT_NE(std::string(e.what()).find(Expected().string()), std::string::npos) << e.what();
  }
}

TEST_F(PrivateTempFolderTest, MissingBaseIsAnErrorNotAFallback) {
  setenv("TMPDIR", (base_ / "missing").c_str(), 1);
  EXPECT_THROW(PrivateTempFolder(), std::system_error);
}

TEST_F(PrivateTempFolderTest, SubFoldersArePrivateToo) {
  const fs::path top = PrivateTempFolder();
  // Loosened only after the top folder exists, so the modes below are the work of
  // ForcePrivateFolders.
  const mode_t old_mask = umask(0);
  EXPECT_TRUE(ForcePrivateFolders((top / "Korvl/inner/").string()));
  umask(old_mask);
  EXPECT_EQ(Mode(top / "Korvl"), 0700u);
  EXPECT_EQ(Mode(top / "Korvl/inner"), 0700u);
  base_.Write(top.filename().string() + "/file", "x");
  // A file in the way is reported by the return value here, not by an exception.
  EXPECT_FALSE(ForcePrivateFolders((top / "file/below").string()));
}

}  // namespace
