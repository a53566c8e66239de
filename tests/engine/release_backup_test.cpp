// Keeping what an update replaces and putting it back: the journal as a later
// process reads it, and a putting back that is itself cut off.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "engine/InstalledManifest.h"
#include "engine/ReleaseBackup.h"
#include "platform/AtomicFile.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

class ReleaseBackupTest : public testing::Test {
 protected:
  ReleaseBackupTest() {
    fs::create_directories(app);
    fs::create_directories(data);
    dir.Write("app/tool.exe", "tool 1");
    dir.Write("app/lib.dll", "lib 1");
    dir.Write("data/words.dat", "words 1");
  }
  std::string Path(const char* relative) const { return (dir / relative).string(); }
  // Places a file as an update does once its old one is kept.
  void Place(TReleaseBackup& backup, const char* relative, const std::string& bytes) const {
    backup.Keep({{Path(relative), ""}});
    WriteFileAtomically(dir / relative, bytes);
  }
  std::vector<std::string> Entries(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir;
  const fs::path app = dir / "app", data = dir / "data";
  const std::string journal_folder = data.string() + "/";
};

TEST_F(ReleaseBackupTest, PuttingBackRestoresEveryReplacedFileRemovesNewOnesAndLeavesNoBackup) {
  TReleaseBackup backup(journal_folder);
  backup.Begin("run-1", Path("data/KVUpdate.installed"), "Korvel Tools 7.0");
  Place(backup, "app/tool.exe", "tool 2");
  Place(backup, "data/words.dat", "words 2");
  Place(backup, "app/new.dll", "new 2");
  Place(backup, "app/tool.exe", "tool 3");  // twice in one update: the first is what comes back

  // Another process (the restart helper, the next run) finds the update by its journal.
  TReleaseBackup later(journal_folder);
  ASSERT_TRUE(later.Load());
  EXPECT_EQ(later.Run(), "run-1");
  EXPECT_EQ(later.KeptRelease(), "Korvel Tools 7.0");
  EXPECT_FALSE(later.Committed());
  EXPECT_TRUE(later.RollBack());

  EXPECT_EQ(ReadFileBytes(app / "tool.exe"), "tool 1");
  EXPECT_EQ(ReadFileBytes(app / "lib.dll"), "lib 1");
  EXPECT_EQ(ReadFileBytes(data / "words.dat"), "words 1");
  EXPECT_THAT(Entries(app), ElementsAre("lib.dll", "tool.exe"));
  EXPECT_THAT(Entries(data), ElementsAre("words.dat"));
  EXPECT_FALSE(TReleaseBackup(journal_folder).Load());
}

TEST_F(ReleaseBackupTest, APuttingBackCutOffIsCompletedByTheNextOne) {
  TReleaseBackup backup(journal_folder);
  backup.Begin("run-1", Path("data/KVUpdate.installed"), "");
  Place(backup, "app/tool.exe", "tool 2");
  Place(backup, "app/new.dll", "new 2");
  Place(backup, "data/words.dat", "words 2");
  // As a kill leaves it: the last file (words.dat) already back and the new
  // one gone, the rest not yet, the journal still there.
  fs::remove(app / "new.dll");
  for (const auto& entry : fs::directory_iterator(data / kBackupFolderName))
    if (entry.path().filename().string().ends_with("words.dat")) fs::rename(entry.path(), data / "words.dat");

  TReleaseBackup next(journal_folder);
  ASSERT_TRUE(next.Load());
  next.RollBack();
  EXPECT_EQ(ReadFileBytes(app / "tool.exe"), "tool 1");
  EXPECT_EQ(ReadFileBytes(data / "words.dat"), "words 1");
  EXPECT_THAT(Entries(app), ElementsAre("lib.dll", "tool.exe"));
}

TEST_F(ReleaseBackupTest, AJournalLineCutShortIsAFileNotYetReplaced) {
  TReleaseBackup backup(journal_folder);
  backup.Begin("run-1", Path("data/KVUpdate.installed"), "");
  Place(backup, "app/tool.exe", "tool 2");
  std::ofstream(data / kBackupFolderName / "journal", std::ios::app) << "keep\t-\t" << Path("app/lib");

  TReleaseBackup later(journal_folder);
  ASSERT_TRUE(later.Load());
  ASSERT_EQ(later.Placed().size(), 1u);
  later.RollBack();
  EXPECT_EQ(ReadFileBytes(app / "tool.exe"), "tool 1");
  EXPECT_EQ(ReadFileBytes(app / "lib.dll"), "lib 1");  // not taken for a new file to remove
}

TEST_F(ReleaseBackupTest, AnUpdateIsCompleteOnceTheManifestNamesItsRun) {
  TReleaseBackup backup(journal_folder);
  backup.Begin("run-2", Path("data/KVUpdate.installed"), "");
  Place(backup, "app/tool.exe", "tool 2");
  TInstalledManifest manifest{"run-1", "01/01/2027 10:00:00", "Korvel Tools 7.0", {}};
  WriteFileAtomically(data / kInstalledManifestName, FormatManifest(manifest));
  EXPECT_FALSE(backup.Committed());  // an earlier update's manifest
  manifest.run = "run-2";
  WriteFileAtomically(data / kInstalledManifestName, FormatManifest(manifest));
  EXPECT_TRUE(backup.Committed());
  backup.Drop();
  EXPECT_EQ(ReadFileBytes(app / "tool.exe"), "tool 2");
  EXPECT_THAT(Entries(app), ElementsAre("lib.dll", "tool.exe"));
  EXPECT_FALSE(TReleaseBackup(journal_folder).Load());
}

// What an update killed after its journal went and before its kept files
// did leaves is no part of the next update's backup.
TEST_F(ReleaseBackupTest, KeptFilesNoJournalListsAreClearedAndNeverPutBack) {
  dir.Write("app/KVUpdate-backup/1-tool.exe", "tool 0");
  dir.Write("data/KVUpdate-backup/3-words.dat", "words 0");
  TReleaseBackup backup(journal_folder);
  backup.Begin("run-1", Path("data/KVUpdate.installed"), "");
  Place(backup, "app/tool.exe", "tool 2");
  TReleaseBackup later(journal_folder);
  ASSERT_TRUE(later.Load());
  later.RollBack();
  EXPECT_EQ(ReadFileBytes(app / "tool.exe"), "tool 1");
  EXPECT_EQ(ReadFileBytes(data / "words.dat"), "words 1");
  EXPECT_THAT(Entries(app), ElementsAre("lib.dll", "tool.exe"));
  EXPECT_THAT(Entries(data), ElementsAre("words.dat"));
}

// An entry's name is the packager's: one that holds a line of the journal's
// own must not become one.
TEST_F(ReleaseBackupTest, ANameHoldingAJournalLineStaysOneName) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names hold no line break";
#endif
  dir.Write("data/notes.txt", "notes 1");
  const std::string crafted = "x.txt\nkeep\t" + Path("data/notes.txt") + "\t" + Path("app/tool.exe");
  TReleaseBackup backup(journal_folder);
  backup.Begin("run-1", Path("data/KVUpdate.installed"), "");
  backup.Keep({{(data / crafted).string(), ""}});
  TReleaseBackup later(journal_folder);
  ASSERT_TRUE(later.Load());
  ASSERT_EQ(later.Placed().size(), 1u);
  EXPECT_EQ(later.Placed()[0].path, (data / crafted).string());
  later.RollBack();
  EXPECT_EQ(ReadFileBytes(app / "tool.exe"), "tool 1");
  EXPECT_EQ(ReadFileBytes(data / "notes.txt"), "notes 1");
}

TEST(InstalledManifestTest, ReadsBackWhatItWritesAndRefusesATextCutShort) {
  const TInstalledManifest manifest{"run-1",
                                    "21/12/2024 09:00:00",
                                    "Korvel Tools 7.1 with a second line",
                                    {{"/opt/korvel/Korvel7.exe", 1843200, std::string(64, 'a')},
                                     {"/home/u/Korvel data/README.TXT", 17, std::string(64, 'b')}}};
  const std::string text = FormatManifest(manifest);
  const auto back = ParseManifest(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->run, "run-1");
  EXPECT_EQ(back->description, manifest.description);
  ASSERT_EQ(back->files.size(), 2u);
  EXPECT_EQ(back->files[1].path, "/home/u/Korvel data/README.TXT");
  EXPECT_EQ(back->files[0].size, 1843200u);
  EXPECT_FALSE(ParseManifest(text.substr(0, text.size() - 1)));
  EXPECT_FALSE(ParseManifest(text.substr(0, text.size() - 30)));
  EXPECT_FALSE(ParseManifest("run=x\n"));

  TInstalledManifest multi = manifest;
  multi.description = "line one\nline two";
  EXPECT_EQ(ParseManifest(FormatManifest(multi))->description, "line one line two");
}

}  // namespace
