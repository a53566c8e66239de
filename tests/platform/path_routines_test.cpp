#include "platform/PathRoutines.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_.c_str(), old_->c_str(), 1) : unsetenv(name_.c_str()); }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

TEST(PathRoutines, AddBackslash) {
  struct Case {
    const char *text, *result;
  } cases[] = {{"", ""}, {"/", "/"}, {"/usr", "/usr/"}, {"/usr/", "/usr/"}, {"rel", "rel/"}, {"a\\", "a\\/"}};
  for (const auto& c : cases) EXPECT_EQ(AddBackslash(c.text), c.result) << c.text;
}

TEST(PathRoutines, GetEnvVar) {
  ScopedEnv set("KV_PATH_TEST", "value with blanks");
  ScopedEnv empty("KV_PATH_EMPTY", "");
  ScopedEnv unset("KV_PATH_UNSET", std::nullopt);
  EXPECT_EQ(GetEnvVar("KV_PATH_TEST"), "value with blanks");
  EXPECT_EQ(GetEnvVar("KV_PATH_EMPTY"), "");
  EXPECT_EQ(GetEnvVar("KV_PATH_UNSET"), "");
}

TEST(PathRoutines, GetShellFolderMapsTheFolderIds) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(GetShellFolder(CSIDL_PERSONAL), (home / "Documents").string());
  EXPECT_EQ(GetShellFolder(CSIDL_LOCAL_APPDATA), (home / ".local/share").string());
  EXPECT_EQ(GetShellFolder(CSIDL_COMMON_APPDATA), "/var/lib");
  EXPECT_EQ(GetShellFolder(26), "");  // an id the system does not use
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(GetShellFolder(CSIDL_PERSONAL), "");
}

TEST(PathRoutines, ForceFoldersCreatesEveryMissingLevel) {
  TempDir dir;
  EXPECT_TRUE(ForceFolders((dir / "a/b/c/").string()));
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  EXPECT_TRUE(ForceFolders((dir / "a/b/c").string()));  // already there
  for (const char* trivial : {"", "/", "//"}) EXPECT_TRUE(ForceFolders(trivial)) << trivial;
}

TEST(PathRoutines, ForceFoldersStopsAtTheFirstLevelThatFails) {
  TempDir dir;
  dir.Write("a/b", "a file in the way");
  EXPECT_FALSE(ForceFolders((dir / "a/b/c/d").string()));
  EXPECT_TRUE(fs::is_directory(dir / "a"));  // the levels before the failure stay
  EXPECT_TRUE(fs::is_regular_file(dir / "a/b"));
  EXPECT_FALSE(ForceFolders((dir / "a/b").string()));  // the path itself is a file
}

TEST(PathRoutines, ForceFoldersCreatesShortRelativeNames) {
  TempDir dir;
  auto old = fs::current_path();
  fs::current_path(dir.path());
  EXPECT_TRUE(ForceFolders("x"));
  EXPECT_TRUE(ForceFolders("ab/cd/"));
  fs::current_path(old);
  EXPECT_TRUE(fs::is_directory(dir / "x"));
  EXPECT_TRUE(fs::is_directory(dir / "ab/cd"));
}

TEST(PathRoutines, ClearReadOnlyHidden) {
  TempDir dir;
  auto file = dir.Write(".hidden-readonly", "x");
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
  ClearReadOnlyHidden(file.string());
  EXPECT_EQ(fs::status(file).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_NO_THROW(ClearReadOnlyHidden((dir / "missing").string()));
}

}  // namespace
