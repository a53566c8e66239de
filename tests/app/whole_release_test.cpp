// A release is installed whole or not at all: whichever step of the update
// fails, what the steps before it placed is put back, the status line says
// which release was kept, and a complete update records itself in the
// installed manifest beside the files the earlier release left alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "engine/InstalledManifest.h"
#include "engine/ReleaseCrypto.h"
#include "platform/AtomicFile.h"
#include "tests/app/PrivateMount.h"
#include "tests/app/WindowRunFixture.h"

namespace {

using namespace window_run;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

std::string RandomBytes(size_t n) {
  std::mt19937 random(11);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = char(random());
  return bytes;
}

const TServedFile kProgram = Archive("Program.zip", {{"Korvel7.exe", "7.1"}, {"Tools.dll", "library 7.1"}});

class WholeReleaseTest : public WindowRunTest {
 protected:
  // The installed release 7.0, recorded as an update would have: one file it
  // has that 7.1 does not touch.
  void InstallRelease70() {
    WriteFileAtomically(App() / "Korvel7.exe", "7.0");
    WriteFileAtomically(App() / "Extra.dll", "extra 7.0");
    TInstalledManifest manifest{"run-70", "01/06/2024 10:00:00", "Korvel Tools 7.0", {}};
    for (const char* name : {"Korvel7.exe", "Extra.dll"}) {
      const std::string bytes = ReadFileBytes(App() / name);
      manifest.files.push_back({(App() / name).string(), bytes.size(), Sha256Hex(bytes)});
    }
    WriteFileAtomically(Docs() / kInstalledManifestName, FormatManifest(manifest));
  }
  std::optional<TInstalledManifest> Manifest() const {
    return ReadManifest((Docs() / kInstalledManifestName).string());
  }
  static const std::string kUpdateSection;
};

const std::string WholeReleaseTest::kUpdateSection = "date=21/12/2024\ntime=10:00\ndescr=Korvel Tools 7.1\n";

// The data folder's file system fills while the data package is unpacked,
// after the program package is in: its files go back to 7.0's.
TEST_F(WholeReleaseTest, AFullDataFolderPutsBackTheProgramPackageAlreadyInstalled) {
  std::string why;
  std::optional<TPrivateMount> small = TPrivateMount::Tmpfs(Docs().string(), 0, "size=64k,mode=0755", why);
  if (!small) GTEST_SKIP() << why;
  InstallRelease70();
  Serve({kProgram, Archive("Data.zip", {{"README.TXT", "read me"}, {"Big.dat", RandomBytes(1 << 20)}})},
        kUpdateSection);
  MakeForm();
  ClickCheck();

  ASSERT_EQ(outcomes_.size(), 1u);
  EXPECT_THAT(outcomes_[0], HasSubstr("No space left on device"));
  EXPECT_THAT(outcomes_[0], EndsWith("; the update failed; Korvel Tools 7.0 was kept"));
  ASSERT_EQ(errors_.size(), 1u);
  errors_.clear();
  EXPECT_EQ(ReadFileBytes(App() / "Korvel7.exe"), "7.0");
  EXPECT_THAT(Names(App()), UnorderedElementsAre("Korvel7.exe", "Extra.dll"));
  EXPECT_THAT(Names(Docs()), ElementsAre(kInstalledManifestName));
  EXPECT_EQ(Manifest()->description, "Korvel Tools 7.0");
  window_.reset();
  EXPECT_THAT(started_, testing::IsEmpty());

  // With room again the same release installs whole, and the manifest keeps
  // the earlier release's file that it left alone.
  small.reset();
  InstallRelease70();
  MakeForm();
  ClickCheck();
  EXPECT_THAT(outcomes_.back(), "No problems. 4 updated today");
  const auto manifest = Manifest();
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->description, "Korvel Tools 7.1");
  EXPECT_EQ(manifest->date, "21/12/2024 10:00:00");
  std::vector<std::string> listed;
  for (const TManifestFile& file : manifest->files) {
    listed.push_back(fs::path(file.path).filename().string());
    const std::string bytes = ReadFileBytes(file.path);
    EXPECT_EQ(file.size, bytes.size()) << file.path;
    EXPECT_EQ(file.sha256, Sha256Hex(bytes)) << file.path;
  }
  EXPECT_THAT(listed, UnorderedElementsAre("Korvel7.exe", "Extra.dll", "Tools.dll", "README.TXT", "Big.dat"));
  EXPECT_FALSE(fs::exists(App() / "KVUpdate-backup"));
  EXPECT_FALSE(fs::exists(Docs() / "KVUpdate-backup"));
}

// The engine places a file into the program folder itself, then cannot fetch
// the next one: nothing of the release is unpacked, and the file goes back.
TEST_F(WholeReleaseTest, AFileTheEngineCannotFetchPutsBackTheFileItPlacedBefore) {
  InstallRelease70();
  WriteFileAtomically(App() / "help.chm", "help 7.0");
  nginx_->WriteDoc(ReleasePath("help.chm").substr(1), "help 7.1");
  nginx_->WriteDoc(ReleasePath("Program.zip").substr(1),
                   ReadFileBytes(ZipWithTool(scratch_, "Program.zip", kProgram.entries)));
  nginx_->WriteDoc(
      ReleasePath("KVUpdate7.inf").substr(1),
      "[update]\n" + kUpdateSection + "[files]\ncount=3\n[file1]\nurl=" + FileUrl("Program.zip") +
          "\ntargetdir={TMP}\\Korvl\n[file2]\nurl=" + FileUrl("help.chm") + "\ntargetdir=" + App().string() +
          "\n[file3]\nurl=" + FileUrl("Missing.zip") + "\ntargetdir={TMP}\\Korvl\n");
  MakeForm();
  ClickCheck();

  EXPECT_THAT(
      outcomes_,
      ElementsAre("download problem: Missing.zip (Http status : 404); the update failed; Korvel Tools "
                  "7.0 was kept"));
  EXPECT_EQ(ReadFileBytes(App() / "help.chm"), "help 7.0");
  EXPECT_EQ(ReadFileBytes(App() / "Korvel7.exe"), "7.0");
  EXPECT_EQ(Manifest()->run, "run-70");
}

}  // namespace
