// --verify against an installation whose files a user or a disk changed after
// the update recorded them.
#include <gmock/gmock.h>

#include <filesystem>
#include <functional>

#include "app/InstallationVerify.h"
#include "app/RunOutcome.h"
#include "engine/InstalledManifest.h"
#include "engine/ReleaseCrypto.h"
#include "platform/AtomicFile.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// Builds a fresh three-file installation for each test and records it in a manifest in the data
// folder. The manifest's sizes and hashes are computed from the same bytes that are written, so an
// untouched installation matches by construction. A test then alters the files or the manifest,
// and Verify() is given only the data folder to find the record from.
class InstallationVerifyTest : public testing::Test {
 protected:
  InstallationVerifyTest() {
    TInstalledManifest manifest{"run-1", "21/12/2024 10:00:00", "Korvel Tools 7.1", {}};
    for (const auto& [name, bytes] :
         std::vector<std::pair<const char*, std::string>>{{"app/Korvel7.exe", "program 7.1"},
                                                          {"app/kvtext7.dll", "library 7.1"},
                                                          {"data/words.dat", "a b c"}}) {
      dir.Write(name, bytes);
      manifest.files.push_back({(dir / name).string(), bytes.size(), Sha256Hex(bytes)});
    }
    WriteFileAtomically(dir / "data" / kInstalledManifestName, FormatManifest(manifest));
  }
  TEarlyExit Verify() const { return VerifyInstallation((dir / "data").string()); }
  TempDir dir;
};

TEST_F(InstallationVerifyTest, AnInstallationAsRecordedPasses) {
  const TEarlyExit result = Verify();
  EXPECT_EQ(result.status, esSuccess);
  EXPECT_EQ(result.out, "All 3 files of Korvel Tools 7.1 of 21/12/2024 10:00:00 are as installed.\n");
}

TEST_F(InstallationVerifyTest, EachFileMissingOrDamagedIsListedAndFails) {
  struct Case {
    const char* what;
    // Runs just before its own check, not when the table is built. "program 7.2" has the 11 bytes
    // of "program 7.1", so the size alone cannot tell them apart and the hash has to.
    std::function<void()> change;
    std::string line;
  } cases[] = {
      // one after the other, on one installation
      {"removed", [&] { fs::remove(dir / "app/kvtext7.dll"); },
       (dir / "app/kvtext7.dll").string() + ": missing"},
      {"one byte changed, same size", [&] { dir.Write("app/Korvel7.exe", "program 7.2"); },
       (dir / "app/Korvel7.exe").string() + ": damaged: its sha256 is not the one installed"},
      {"cut short", [&] { dir.Write("data/words.dat", "a b"); },
       (dir / "data/words.dat").string() + ": 3 bytes, not 5"},
      {"a folder in its place",
       [&] { fs::remove(dir / "data/words.dat"), fs::create_directory(dir / "data/words.dat"); },
       (dir / "data/words.dat").string() + ": not a regular file"},
  };
  // Earlier damage stays in place, so the output grows from case to case and the expected line is
  // looked for as a part of it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    const TEarlyExit result = Verify();
    EXPECT_EQ(result.status, esFailed);
    EXPECT_THAT(result.out, HasSubstr(c.line + "\n"));
  }
  // Four changes but three files: the folder took the place of data/words.dat, which had already
  // been cut short.
  EXPECT_THAT(Verify().out, HasSubstr("3 of 3 files of Korvel Tools 7.1"));
}

TEST_F(InstallationVerifyTest, NoRecordOfTheInstalledReleaseFails) {
  fs::remove(dir / "data" / kInstalledManifestName);
  const TEarlyExit result = Verify();
  EXPECT_EQ(result.status, esFailed);
  EXPECT_THAT(result.err, HasSubstr("No installed release is recorded in "));
  // An empty data folder name fails as well.
  EXPECT_EQ(VerifyInstallation("").status, esFailed);
}

}  // namespace
