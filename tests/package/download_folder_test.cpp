// The window's download folder and the removal of archives left in it by an earlier run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/DownloadFolder.h"
#include "engine/UpdateEngine.h"
#include "platform/PathRoutines.h"
#include "platform/PrivateTempFolder.h"
#include "tests/package/ArchiveMaker.h"
#include "tests/support/HostPath.h"
#include "tests/support/ScopedEnvironment.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(Utf8Path(e.path().filename()));
  return names;
}

// A symbolic link, of a folder or a file. Wine makes none itself (its call
// succeeds and makes nothing) but shows the host's links as reparse points.
void MakeLink(const fs::path& target, const fs::path& link, bool folder) {
  if (UnderWine()) {
    CommandResult r = RunCommand({"ln", "-s", Utf8Path(target), Utf8Path(link)});
    ASSERT_EQ(r.exit_code, 0) << r.output;
  } else if (folder) {
    fs::create_directory_symlink(target, link);
  } else {
    fs::create_symlink(target, link);
  }
}

// Where a control file's {TMP}\Korvl puts the archives, there the window looks for them.
TEST(DownloadFolder, IsTheFolderThatTmpKorvlExpandsTo) {
  TempDir tmp;
#ifndef _WIN32
  ScopedEnv tmpdir("TMPDIR", tmp.path().string());
#endif
  TUpdateEngine engine;
  const std::string delimiter(1, kPathDelimiters[0]);
  EXPECT_EQ(DownloadFolder(), engine.ExpandPrefixes("{TMP}\\Korvl") + delimiter);
  EXPECT_EQ(DownloadFolder(), PrivateTempFolder() + delimiter + "Korvl" + delimiter);
#ifndef _WIN32
  EXPECT_EQ(DownloadFolder(), tmp.path().string() + "/kvupdate-" + std::to_string(geteuid()) + "/Korvl/");
#endif
}

TEST(RemoveZipArchives, RemovesFilesNamedZipInAnyCaseWhateverTheirAttributes) {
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
  // Windows refuses to remove a read-only file until the attribute is cleared.
  tmp.Write("Korvl/readonly.zip", "kept once");
  fs::permissions(folder / "readonly.zip",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  // A real folder stays, with what it holds.
  tmp.Write("Korvl/folder.zip/inner.zip", "inner");

  RemoveZipArchives(Utf8Path(folder));

  std::vector<std::string> left;
  for (const Entry& e : files)
    if (!e.removed) left.push_back(e.name);
  left.push_back("folder.zip");
  EXPECT_THAT(Names(folder), UnorderedElementsAreArray(left));
  EXPECT_EQ(ReadFileBytes(folder / "folder.zip/inner.zip"), "inner");
}

// Links of every kind go as links, a folder's link as the folder entry it
// is: what they point to is untouched, and nothing is removed through them.
TEST(RemoveZipArchives, RemovesLinksNeverWhatTheyPointTo) {
  TempDir tmp;
  const fs::path folder = tmp / "Korvl";
  fs::create_directories(folder);
  tmp.Write("outside/zips/a.zip", "a");
  tmp.Write("outside/zips/B.ZIP", "b");
  tmp.Write("outside/one.zip", "kept");
  fs::create_directories(tmp / "outside/empty.zip");
  MakeLink(tmp / "outside/zips", folder / "folder-link.zip", true);
  MakeLink(tmp / "outside/empty.zip", folder / "empty-folder-link.zip", true);
  MakeLink(tmp / "outside/one.zip", folder / "file-link.ZIP", false);
  MakeLink(tmp / "nowhere.zip", folder / "dangling.zip", false);
  MakeNamedPipe(folder / "pipe.zip");  // where a file can be a pipe

  RemoveZipArchives(Utf8Path(folder));

  EXPECT_THAT(Names(tmp / "outside/zips"), UnorderedElementsAreArray({"a.zip", "B.ZIP"}));
  EXPECT_EQ(ReadFileBytes(tmp / "outside/one.zip"), "kept");
  EXPECT_TRUE(fs::is_directory(tmp / "outside/empty.zip"));
  // Wine removes a link's target for the link, whichever way it is asked to
  // remove it, and cannot remove a link itself: there the links stay.
  if (UnderWine()) GTEST_SKIP() << "Wine cannot remove a link itself";
  EXPECT_THAT(Names(folder), IsEmpty());
}

TEST(RemoveZipArchives, AMissingFolderIsNothingToDo) {
  TempDir tmp;
  EXPECT_NO_THROW(RemoveZipArchives(Utf8Path(tmp / "Korvl") + kPathDelimiters[0]));
  EXPECT_FALSE(fs::exists(tmp / "Korvl"));
}

}  // namespace
