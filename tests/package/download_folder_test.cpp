// The window's download folder and the removal of archives left in it by an earlier run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/DownloadFolder.h"
#include "engine/UpdateEngine.h"
#include "tests/package/ArchiveMaker.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

namespace fs = std::filesystem;
using ::testing::UnorderedElementsAreArray;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

// Where a control file's {TMP}\Korvl puts the archives, there the window looks for them.
TEST(DownloadFolder, IsTheFolderThatTmpKorvlExpandsTo) {
  TempDir tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  TUpdateEngine engine;
  EXPECT_EQ(DownloadFolder(), engine.ExpandPrefixes("{TMP}\\Korvl") + "/");
  EXPECT_EQ(DownloadFolder(), tmp.path().string() + "/kvupdate-" + std::to_string(geteuid()) + "/Korvl/");
}

TEST(RemoveZipArchives, RemovesFilesAndLinksNamedZipInAnyCaseAndNothingElse) {
  TempDir tmp;
  const fs::path folder = tmp / "Korvl";
  struct Entry {
    const char* name;
    bool removed;
  };
  const std::vector<Entry> files = {
      {"program.zip", true}, {"DATA.ZIP", true},     {"Help.Zip", true},       {".zip", true},
      {"notes.txt", false},  {"old.zip.txt", false}, {"archivezip", false},    {"zip", false},
      {"pkg.zi", false},     {"pkg.zipx", false},    {"KVUpdate7.inf", false},
  };
  for (const Entry& e : files) tmp.Write(std::string("Korvl/") + e.name, "bytes");

  // Links of every kind go as links: what they point to is untouched.
  tmp.Write("outside/zips/a.zip", "a");
  tmp.Write("outside/zips/B.ZIP", "b");
  tmp.Write("outside/one.zip", "kept");
  fs::create_directory_symlink(tmp / "outside/zips", folder / "folder-link.zip");
  fs::create_symlink(tmp / "outside/one.zip", folder / "file-link.ZIP");
  fs::create_symlink(tmp / "nowhere.zip", folder / "dangling.zip");
  ASSERT_EQ(mkfifo((folder / "pipe.zip").c_str(), 0600), 0);
  // A real folder stays, with what it holds.
  tmp.Write("Korvl/folder.zip/inner.zip", "inner");

  RemoveZipArchives(folder.string());

  std::vector<std::string> left;
  for (const Entry& e : files)
    if (!e.removed) left.push_back(e.name);
  left.push_back("folder.zip");
  EXPECT_THAT(Names(folder), UnorderedElementsAreArray(left));
  EXPECT_THAT(Names(tmp / "outside/zips"), UnorderedElementsAreArray({"a.zip", "B.ZIP"}));
  EXPECT_EQ(ReadFileBytes(tmp / "outside/one.zip"), "kept");
  EXPECT_EQ(ReadFileBytes(folder / "folder.zip/inner.zip"), "inner");
}

TEST(RemoveZipArchives, AMissingFolderIsNothingToDo) {
  TempDir tmp;
  EXPECT_NO_THROW(RemoveZipArchives((tmp / "Korvl").string() + "/"));
  EXPECT_FALSE(fs::exists(tmp / "Korvl"));
}

}  // namespace
