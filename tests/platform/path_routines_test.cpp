#include "platform/PathRoutines.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(PathRoutines, WithTrailingDelimiter) {
  struct Case {
    const char *text, *result;
  } cases[] = {
#ifdef _WIN32
      {"", ""},
      {"C:\\", "C:\\"},
      {"C:\\Korvel", "C:\\Korvel\\"},
      {"C:/Korvel/", "C:/Korvel/"},
      {"rel", "rel\\"},
      {"/", "/"},
      {"\\\\server\\share", "\\\\server\\share\\"},
#else
      {"", ""}, {"/", "/"}, {"/usr", "/usr/"}, {"/usr/", "/usr/"}, {"rel", "rel/"}, {"a\\", "a\\/"},
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(WithTrailingDelimiter(c.text), c.result) << c.text;
}

// The part before the last name, so that the path is it followed by the name.
TEST(PathRoutines, ParentFolder) {
  struct Case {
    const char *path, *folder;
  } cases[] = {
      {"", ""},
      {"name", ""},
      {"/", "/"},
      {"/name", "/"},
      {"a/b", "a/"},
      {"a/b/", "a/b/"},
      {"a//b", "a//"},
      {"/usr/lib/x.so", "/usr/lib/"},
#ifdef _WIN32
      {"C:\\", "C:\\"},
      {"C:\\name", "C:\\"},
      {"C:\\a/b", "C:\\a/"},
      {"a\\b/c", "a\\b/"},
      {"\\\\server\\share\\name", "\\\\server\\share\\"},
      {"\\name", "\\"},
      {"C:name", ""},
#else
      {"a\\b", ""},  // a backslash is part of a name
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(ParentFolder(c.path), c.folder) << c.path;
}

TEST(PathRoutines, GetEnvVar) {
  ScopedEnv set("KV_PATH_TEST", "value with blanks");
  ScopedEnv empty("KV_PATH_EMPTY", "");
  ScopedEnv unset("KV_PATH_UNSET", std::nullopt);
  EXPECT_EQ(GetEnvVar("KV_PATH_TEST"), "value with blanks");
  // Empty and unset give the same answer, so a caller cannot tell them apart by it.
  EXPECT_EQ(GetEnvVar("KV_PATH_EMPTY"), "");
  EXPECT_EQ(GetEnvVar("KV_PATH_UNSET"), "");
}

#ifndef _WIN32  // the XDG folders
TEST(PathRoutines, GetShellFolderMapsTheFolderIds) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(GetShellFolder(CSIDL_PERSONAL), (home / "Documents").string());
  EXPECT_EQ(GetShellFolder(CSIDL_LOCAL_APPDATA), (home / ".local/share").string());
  EXPECT_EQ(GetShellFolder(CSIDL_COMMON_APPDATA), "/var/lib");
  EXPECT_EQ(GetShellFolder(26), "");  // an id the system does not use
  // Locals are destroyed in reverse order, so this one goes before h, which set the same variable.
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(GetShellFolder(CSIDL_PERSONAL), "");
}
#endif

TEST(PathRoutines, ForceFoldersCreatesEveryMissingLevel) {
  TempDir dir;
  // The final slash must not count as one more level with an empty name.
  EXPECT_TRUE(ForceFolders((dir / "a/b/c/").string()));
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  EXPECT_TRUE(ForceFolders((dir / "a/b/c").string()));  // already there
  // With nothing to create, the call counts as a success.
  for (const char* trivial : {"", "/", "//"}) EXPECT_TRUE(ForceFolders(trivial)) << trivial;
}

TEST(PathRoutines, ForceFoldersStopsAtTheFirstLevelThatFails) {
  TempDir dir;
  dir.Write("a/b", "a file in the way");
  // Level b is a file, so neither c nor d can be made below it.
  EXPECT_FALSE(ForceFolders((dir / "a/b/c/d").string()));
  EXPECT_TRUE(fs::is_directory(dir / "a"));  // the levels before the failure stay
  EXPECT_TRUE(fs::is_regular_file(dir / "a/b"));
  EXPECT_FALSE(ForceFolders((dir / "a/b").string()));  // the path itself is a file
}

TEST(PathRoutines, ForceFoldersCreatesShortRelativeNames) {
  TempDir dir;
  auto old = fs::current_path();
  fs::current_path(dir.path());
  // EXPECT and not ASSERT while the current folder is changed: a failed ASSERT would return before
  // the old one is restored.
  EXPECT_TRUE(ForceFolders("x"));
  EXPECT_TRUE(ForceFolders("ab/cd/"));
  fs::current_path(old);
  EXPECT_TRUE(fs::is_directory(dir / "x"));
  EXPECT_TRUE(fs::is_directory(dir / "ab/cd"));
}

#ifdef _WIN32
TEST(PathRoutines, ClearReadOnlyHidden) {
  TempDir dir;
  auto file = dir.Write("setup.inf", "x");
  // The archive bit is there as a witness: it must survive while the other two are cleared.
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  ClearReadOnlyHidden(file.string());
  EXPECT_EQ(GetFileAttributesW(file.c_str()), DWORD(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_NO_THROW(ClearReadOnlyHidden((dir / "missing").string()));
}
#else
TEST(PathRoutines, ClearReadOnlyHidden) {
  TempDir dir;
  auto file = dir.Write(".hidden-readonly", "x");
  // Replaces the whole mode, giving 0440.
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
  ClearReadOnlyHidden(file.string());
  // Only the owner's write bit is added, 0440 to 0640. The status is read under the same dotted
  // name, so the file was not renamed either.
  EXPECT_EQ(fs::status(file).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_NO_THROW(ClearReadOnlyHidden((dir / "missing").string()));
}

#endif

}  // namespace
