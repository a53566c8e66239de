// --repair against nginx: a release made and signed by kvrelease, installed
// by the window's run, then damaged on disk, and what the server serves then.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/InstallationRepair.h"
#include "app/InstallationVerify.h"
#include "app/RunOutcome.h"
#include "engine/InstallationLock.h"
#include "engine/InstalledManifest.h"
#include "engine/ReleaseCrypto.h"
#include "platform/AtomicFile.h"
#include "platform/ProcessInfo.h"
#include "suite/SuiteLocations.h"
#include "tests/app/WindowRunFixture.h"
#include "tools/release/ReleaseMaking.h"
#include "tools/release/ReleasePublishing.h"
#include "tools/signing/ReleaseSigning.h"

namespace window_run {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Takes an installation through publishing, installing, damage and repair, and compares the files
// on disk with the status and texts that come back. Publish builds and signs a release and puts it
// into the server's folder, Install lets a window fetch it, and Damage harms two of its files
// before Repair and Verify are asked. That order is needed: Install has to find a release, and the
// repair works from the record that Install leaves in the data folder. The steps share the key
// pair, the release folder on the server and the two installation folders.
const TFiles kRelease71 = {{"Korvel7.exe", "#!/bin/sh\necho 7.1\n"},
                           {"kvtext7.dll", "library 7.1"},
                           {"kvother7.dll", "other library"},
                           {"README.TXT", "read me"},
                           {"words.dat", "a b"}};

class InstallationRepairTest : public WindowRunTest {
 protected:
  // Writes the key file into the base class's scratch folder, which exists by then, and keeps the
  // public half. Publish signs with the same file, so signatures made here match public_key_.
  InstallationRepairTest() : public_key_(MakeReleaseKeyPair(scratch_ / "release.key")) {}

  void Publish(const TFiles& files, const std::string& descr) {
    // Each release gets a staging folder of its own, "staging-1", then "staging-2", so nothing of
    // an earlier one slips into the next.
    const fs::path staging = scratch_ / ("staging-" + std::to_string(++published_));
    for (const auto& [name, bytes] : files) {
      fs::create_directories(staging / "files");
      std::ofstream(staging / "files" / name) << bytes;
    }
    std::ofstream(staging / "KVUpdate7.inf")
        << "[update]\nlocalversion=" << (App() / "Korvel7.exe").string() << "\n";
    // Signing comes after this call and before publishing, because a signature fits only the bytes
    // it was made over.
    MakeRelease(staging, {FileUrl(""), descr});
    SignControlFile(scratch_ / "release.key", staging / "KVUpdate7.inf");
    const fs::path web = nginx_->DocRoot() / "downloads" / release_;
    fs::create_directories(web);
    PublishRelease(staging, web, {}, std::chrono::system_clock::now());
  }

  // Installs through a real window run and stops unless there is exactly one outcome, a good one.
  // The key is set before the click, since the run needs it to judge the signature.
  void Install() {
    outcomes_.clear();
    MakeForm().form.UpdateEngine4.ReleasePublicKey = public_key_;
    ClickCheck();
    window_.reset();
    ASSERT_THAT(outcomes_, ElementsAre(HasSubstr("No problems.")));
  }

  // Builds a new engine for each call, so no state carries over from an earlier repair. The
  // folders are passed with a closing delimiter, the form in which the window keeps them.
  TEarlyExit Repair() {
    TUpdateEngine engine;
    engine.URL = ControlFileUrl();
    engine.UserID = nginx_->User();
    engine.Password = nginx_->Password();
    engine.CABundle = nginx_->CaBundle().string();
    engine.ReleasePublicKey = public_key_;
    return RepairInstallation(
        engine, {App().string() + "/", Docs().string() + "/", OccasionalDllFileName(), OwnExecutableName()});
  }
  // Needs the data folder alone, because the record of the installed files lies there.
  TEarlyExit Verify() const { return VerifyInstallation(Docs().string() + "/"); }

  // Removes one installed file and damages another.
  void Damage() {
    // The two kinds of harm differ: one file is gone, while "b a" has the same 3 bytes of length
    // as "a b", so its size gives nothing away and only its content does.
    fs::remove(App() / "kvtext7.dll");
    std::ofstream(Docs() / "words.dat") << "b a";
  }

  const std::string public_key_;
  int published_ = 0;
};

TEST_F(InstallationRepairTest, AFileRemovedAndOneDamagedAreRestoredAndTheInstallationVerifiesAgain) {
  Publish(kRelease71, "Korvel Tools 7.1");
  Install();
  // A repair of an undamaged installation has to succeed and leave it alone, which gives the later
  // result something to be compared with.
  const TEarlyExit clean = Repair();
  EXPECT_EQ(clean.status, esSuccess);
  EXPECT_THAT(clean.out, HasSubstr("Nothing to repair: all 5 files of Korvel Tools 7.1 of "));

  Damage();
  // Makes sure that the damage is noticed at all; otherwise the successful check at the end would
  // prove nothing.
  ASSERT_EQ(Verify().status, esFailed);
  const TEarlyExit repaired = Repair();
  EXPECT_EQ(repaired.status, esSuccess) << repaired.err;
  EXPECT_THAT(repaired.out, HasSubstr((App() / "kvtext7.dll").string() + ": missing\n"));
  EXPECT_THAT(repaired.out, HasSubstr("Repaired 2 files of Korvel Tools 7.1 of "));
  EXPECT_EQ(ReadFileBytes(App() / "kvtext7.dll"), "library 7.1");
  EXPECT_EQ(ReadFileBytes(Docs() / "words.dat"), "a b");
  const TEarlyExit verified = Verify();
  EXPECT_EQ(verified.status, esSuccess) << verified.out;
}

// A record that names a file no package of the release holds: the others are repaired all the same.
TEST_F(InstallationRepairTest, AFileInNoPackageFailsTheRepairOfTheOthersNot) {
  Publish(kRelease71, "Korvel Tools 7.1");
  Install();
  const fs::path record = Docs() / kInstalledManifestName;
  TInstalledManifest manifest = *ReadManifest(record.string());
  // The added entry is consistent in itself, with size 5 for "extra" and the matching hash, but no
  // such file was installed or packed.
  manifest.files.push_back({(App() / "kvextra7.dll").string(), 5, Sha256Hex("extra")});
  WriteFileAtomically(record, FormatManifest(manifest));
  Damage();
  const TEarlyExit result = Repair();
  // The status is a failure although two files were restored: the output tells what was done, the
  // error text what could not be.
  EXPECT_EQ(result.status, esFailed);
  EXPECT_THAT(result.out, HasSubstr("Repaired 2 files of Korvel Tools 7.1 of "));
  EXPECT_THAT(result.err, HasSubstr("1 of the files are in no package of Korvel Tools 7.1 of "));
  EXPECT_EQ(ReadFileBytes(App() / "kvtext7.dll"), "library 7.1");
}

TEST_F(InstallationRepairTest, AnUpdateAtWorkOnTheInstallationIsLeftAlone) {
  Publish(kRelease71, "Korvel Tools 7.1");
  Install();
  Damage();
  // The lock is held until the end of the test. It is taken for the same folder text that Repair
  // passes, delimiter included, so both mean the same installation.
  const std::optional<TFileLock> update = HoldInstallation(App().string() + "/");
  ASSERT_TRUE(update);
  const TEarlyExit result = Repair();
  EXPECT_EQ(result.status, esFailed);
  EXPECT_THAT(result.err, HasSubstr("An update of this installation is running; nothing was repaired."));
  EXPECT_FALSE(fs::exists(App() / "kvtext7.dll"));
}

TEST_F(InstallationRepairTest, AServerThatServesAnotherReleaseRepairsNothing) {
  Publish(kRelease71, "Korvel Tools 7.1");
  Install();
  Damage();
  // A second on, so that the second release is newer than the installed one.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  TFiles newer = kRelease71;
  // Index 1 is kvtext7.dll, one of the two damaged files, so a repair from the wrong release would
  // show as "library 7.2" on disk.
  newer[1].second = "library 7.2";
  Publish(newer, "Korvel Tools 7.2");
  const TEarlyExit result = Repair();
  EXPECT_EQ(result.status, esFailed);
  EXPECT_THAT(result.err, HasSubstr("The server offers Korvel Tools 7.2 of "));
  EXPECT_THAT(result.err, HasSubstr(", not the installed Korvel Tools 7.1 of "));
  EXPECT_THAT(result.err, HasSubstr("run an update instead; nothing was repaired."));
  EXPECT_FALSE(fs::exists(App() / "kvtext7.dll"));
  EXPECT_EQ(ReadFileBytes(Docs() / "words.dat"), "b a");
}

// The control file's signature still holds; the packages' bytes, of the same size, are not the ones it names.
TEST_F(InstallationRepairTest, APackageChangedOnTheServerIsRefusedAndNothingIsPlaced) {
  Publish(kRelease71, "Korvel Tools 7.1");
  Install();
  Damage();
  const fs::path web = nginx_->DocRoot() / "downloads" / release_;
  for (const auto& entry : fs::directory_iterator(web))
    if (entry.path().extension() == ".zip") {
      // Opening for reading and writing keeps the content, where writing alone would empty the
      // file. One byte in the middle is replaced, at offset 500 of a 1000-byte package for
      // instance, so the size stays the same.
      std::fstream package(entry.path(), std::ios::binary | std::ios::in | std::ios::out);
      package.seekp(long(fs::file_size(entry.path()) / 2));
      package.put('\xA5');
    }
  const TEarlyExit result = Repair();
  // A package that fails its hash gives esRefused, which is told apart from the esFailed of the
  // tests above.
  EXPECT_EQ(result.status, esRefused);
  EXPECT_THAT(result.err, HasSubstr("was refused: its sha256 is not the release's; nothing was repaired."));
  EXPECT_FALSE(fs::exists(App() / "kvtext7.dll"));
  EXPECT_EQ(ReadFileBytes(Docs() / "words.dat"), "b a");
}

}  // namespace
}  // namespace window_run
