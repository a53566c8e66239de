// kvrelease make --delta-from: the deltas beside each package, their keys as
// check reads them, and every delta among the files a release serves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/ControlFileIni.h"
#include "engine/ReleaseCrypto.h"
#include "tests/support/TempDir.h"
#include "tools/release/ReleaseCheck.h"
#include "tools/release/ReleaseMaking.h"
#include "tools/release/ServedFiles.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

constexpr const char* kBase = "https://h/d/";

// Builds release 7.1, then 7.2 with 7.1 as its delta source, both inside one temporary folder. The
// dir member must stay declared before first and second, because their initialisers use it and
// members are initialised in declaration order. Only the result of the second make is kept in
// made.
struct TwoReleases {
  TempDir dir;
  fs::path first = dir / "7.1", second = dir / "7.2";
  TMadeRelease made;

  TwoReleases() {
    // The fixed seed gives the same bytes on each run. Random bytes hardly compress, so a delta
    // far smaller than the 102,400-byte program can only come from patching the earlier one.
    std::mt19937 random(7);
    std::string program(100 << 10, '\0');
    for (char& c : program) c = char(random());
    dir.Write("7.1/files/Korvel7.exe", program);
    dir.Write("7.1/files/README.TXT", "read me\n");
    MakeRelease(first, {kBase, "7.1"});
    dir.Write("7.2/files/Korvel7.exe", program + "7.2");
    dir.Write("7.2/files/README.TXT", "read me\n");
    dir.Write("7.2/files/NEW.TXT", "new\n");
    // Release 7.1 has to be made by now: an earlier folder that holds no release makes MakeRelease
    // throw, as the last test here shows.
    made = MakeRelease(second, {kBase, "7.2"}, {first});
  }
  TControlFileIni Control() const { return TControlFileIni::Open(second / "KVUpdate7.inf"); }
};

TEST(ReleaseDelta, EachPackageOffersItsDeltaWithTheBasesItNeeds) {
  TwoReleases r;
  ASSERT_EQ(r.made.deltas.size(), 2u);
  const TControlFileIni ini = r.Control();
  for (const char* section : {"file1", "file2"}) {
    SCOPED_TRACE(section);
    const std::string url = ini.ReadText(section, "delta1url");
    const fs::path delta = r.second / ServedName(url);
    // Asserted rather than expected, since file_size below throws on a missing file and would hide
    // the address that failed.
    ASSERT_TRUE(fs::exists(delta)) << url;
    EXPECT_TRUE(url.starts_with(kBase));
    EXPECT_EQ(ini.ReadText(section, "delta1filesize"), std::to_string(fs::file_size(delta)));
    EXPECT_EQ(ini.ReadText(section, "delta1sha256"), FileSha256Hex(Utf8Path(delta)).value());
    // One earlier release was given, so the numbering of deltas stops at 1.
    EXPECT_FALSE(ini.Find(section, "delta2url"));
  }
  // The program patched, the unchanged text as a base, the new one whole (no base).
  const std::string program_base = FileSha256Hex(Utf8Path(r.first / "files/Korvel7.exe")).value();
  const std::string text_base = FileSha256Hex(Utf8Path(r.first / "files/README.TXT")).value();
  EXPECT_EQ(ini.ReadText("file1", "delta1base1"), program_base + " Korvel7.exe");
  EXPECT_EQ(ini.ReadText("file2", "delta1base1"), text_base + " README.TXT");
  // The data package holds README.TXT and NEW.TXT, but only README.TXT was in 7.1, so there is a
  // single base.
  EXPECT_FALSE(ini.Find("file2", "delta1base2"));
  // The new program is the old one plus three bytes, so its delta stays under 1,000 bytes.
  EXPECT_LT(fs::file_size(r.second / ServedName(ini.ReadText("file1", "delta1url"))), 1000u);
}

TEST(ReleaseDelta, CheckReadsTheKeysAndNamesADeltaThatDoesNotMatch) {
  TwoReleases r;
  // Passing before the change shows that the problems found afterwards come from the appended
  // bytes alone.
  EXPECT_THAT(CheckRelease(r.second), IsEmpty());
  const std::string delta = ServedName(r.Control().ReadText("file1", "delta1url"));
  // Appending changes both the length and the digest of the one delta, which gives two problems,
  // the size first.
  std::ofstream(r.second / delta, std::ios::app) << "more";
  const std::vector<std::string> problems = CheckRelease(r.second);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_THAT(problems[0], HasSubstr("[file1] delta1filesize: missing or not the "));
  EXPECT_THAT(problems[1], HasSubstr("[file1] delta1sha256: missing or not the sha256 of " + delta));
}

TEST(ReleaseDelta, TheDeltasAreServedFilesBesideTheirPackages) {
  TwoReleases r;
  std::vector<std::string> keys;
  for (const TServedFile& f : ServedFiles(r.Control())) keys.push_back(f.section + " " + f.key);
  // ElementsAre fixes the order too: each package comes directly before its own delta, not all
  // packages first.
  EXPECT_THAT(keys, ElementsAre("file1 url", "file1 delta1url", "file2 url", "file2 delta1url"));
}

TEST(ReleaseDelta, AnEarlierFolderWithoutARelease) {
  TempDir dir;
  dir.Write("7.2/files/Korvel7.exe", "program");
  try {
    // The folder "none" is never created. The line after this one is reached only if no exception
    // came, and then fails the test.
    MakeRelease(dir / "7.2", {kBase, "7.2"}, {dir / "none"});
    ADD_FAILURE() << "made";
  } catch (const TReleaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("is no release folder"));
  }
}

}  // namespace
