// kvrelease publish into a web folder: what it copies and in which order,
// what an older release keeps there and for how long, and what it refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/ControlFileIni.h"
#include "tests/support/FolderListing.h"
#include "tests/support/TempDir.h"
#include "tools/release/ReleaseMaking.h"
#include "tools/release/ReleasePublishing.h"
#include "tools/release/ServedFiles.h"
#include "tools/signing/ReleaseSigning.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::UnorderedElementsAreArray;

namespace {

using Clock = std::chrono::system_clock;
// The tests hand PublishRelease a time of their own choosing, so days can pass without waiting.
constexpr auto kDay = std::chrono::hours(24);

// Plays a publisher with a release folder, "rel", and a web folder, "www". Make builds a version
// and returns the names its control file serves, in the order program package, data package,
// whatsnew text; the tests index into that list. Publish then brings the release to the web folder
// at a given time.
class PublishTest : public ::testing::Test {
 public:
  // The web folder has to exist beforehand, because publishing into a missing one is refused.
  PublishTest() { fs::create_directories(Web()); }
  fs::path Release() const { return dir / "rel"; }
  fs::path Web() const { return dir / "www"; }
  // A release of one program and one data file, made, and signed when a key is given.
  std::vector<std::string> Make(const std::string& version, const fs::path& key = {}) {
    // Program and whatsnew text depend on the version while README.TXT does not, so names 0 and 2
    // change from release to release and name 1 stays.
    dir.Write("rel/files/Korvel7.exe", "program " + version);
    dir.Write("rel/files/README.TXT", "read me");
    dir.Write("rel/whatsnew.txt", "New in " + version);
    // A signature from an earlier Make belongs to the control file of that release. It is removed
    // so that a Make without a key leaves an unsigned release.
    fs::remove(Release() / "KVUpdate7.inf.sig");
    MakeRelease(Release(), {"https://h/d/", version});
    // Signing comes after making, since the signature covers the finished control file.
    if (!key.empty()) SignControlFile(key, Release() / "KVUpdate7.inf");
    return Named();
  }
  std::vector<std::string> Named() const {
    std::vector<std::string> names;
    for (const TServedFile& f : ServedFiles(TControlFileIni::Open(Release() / "KVUpdate7.inf")))
      names.push_back(f.name);
    return names;
  }
  // The default time is taken anew at each call. Tests about the days kept pass their own.
  std::vector<std::string> Publish(Clock::time_point now = Clock::now(), int keep_days = 7) {
    return PublishRelease(Release(), Web(), {keep_days}, now);
  }

  TempDir dir;
};

TEST_F(PublishTest, CopiesTheFilesFirstThenTheSignatureThenTheControlFile) {
  const fs::path key = dir / "release.key";
  MakeReleaseKeyPair(key);
  const std::vector<std::string> named = Make("7.1", key);
  ASSERT_EQ(named.size(), 3u);
  const std::vector<std::string> done = Publish();
  // Three served files, the signature and the control file.
  ASSERT_EQ(done.size(), 5u);
  // The files come before the control file that names them, so a client that reads the new one
  // finds them in place.
  for (size_t i = 0; i < named.size(); ++i) EXPECT_TRUE(done[i].starts_with("copied " + named[i])) << done[i];
  EXPECT_TRUE(done[3].starts_with("copied KVUpdate7.inf.sig")) << done[3];
  // The opening bracket tells this line from the one for KVUpdate7.inf.sig, which starts with the
  // same name.
  EXPECT_TRUE(done[4].starts_with("copied KVUpdate7.inf (")) << done[4];
  for (const std::string& name :
       std::vector<std::string>{named[0], named[1], named[2], "KVUpdate7.inf", "KVUpdate7.inf.sig"})
    EXPECT_EQ(ReadFileBytes(Web() / name), ReadFileBytes(Release() / name)) << name;
  // Nothing of the publisher's own: the sources of the texts and packages stay behind.
  EXPECT_FALSE(fs::exists(Web() / "files"));
  EXPECT_FALSE(fs::exists(Web() / "whatsnew.txt"));
}

TEST_F(PublishTest, AnOlderReleasesFilesStayForTheDaysKeptAfterTheyWentOutOfUse) {
  const std::vector<std::string> first = Make("7.1");
  const auto start = Clock::now();
  Publish(start);
  // Two files that no control file names. The zip is named like a package but carries no digest.
  dir.Write("www/index.html", "<p>downloads</p>");
  dir.Write("www/korvel7-program.zip", "a package of a release of before the tool");

  const std::vector<std::string> second = Make("7.2");
  // The data package is the same, so it is the same file.
  EXPECT_EQ(first[1], second[1]);
  const std::vector<std::string> done = Publish(start + kDay);
  // The list also holds lines for what was copied, so only these three are required to be in it.
  EXPECT_THAT(done, IsSupersetOf({"kept " + second[1] + ": there already", "out of use from now: " + first[0],
                                  "out of use from now: " + first[2]}));
  for (const std::string& name : first) EXPECT_TRUE(fs::exists(Web() / name)) << name;

  // Six days on (seven after the first went out of use) it goes; what no release of the tool made stays.
  const std::vector<std::string> later = Publish(start + 8 * kDay);
  // Out of use since day 1 and published again on day 8: 8 - 1 = 7, the default number of days
  // kept, so a file goes as soon as the limit is reached.
  EXPECT_THAT(later, IsSupersetOf({"removed " + first[0] + ": out of use for 7 days",
                                   "removed " + first[2] + ": out of use for 7 days"}));
  std::vector<std::string> expected = second;
  // The file .kvrelease-retired also remains in the web folder after publishing; a comparison of
  // its whole content has to allow for it.
  for (const char* other : {"KVUpdate7.inf", ".kvrelease-retired", "index.html", "korvel7-program.zip"})
    expected.push_back(other);
  EXPECT_THAT(SortedNames(Web()), UnorderedElementsAreArray(expected));
}

TEST_F(PublishTest, AFileAnotherControlFileThereNamesIsNeverRemoved) {
  const std::vector<std::string> first = Make("7.1");
  Publish();
  // An installation that reads another control file of the same folder still fetches the old program.
  fs::copy_file(Web() / "KVUpdate7.inf", Web() / "KVUpdate7-beta.inf");
  Make("7.2");
  const auto now = Clock::now();
  Publish(now);
  // Thirty days is well past the seven kept, so the only thing that still holds the old program is
  // the other control file.
  Publish(now + 30 * kDay);
  EXPECT_TRUE(fs::exists(Web() / first[0]));
}

TEST_F(PublishTest, DaysKeptCountFromWhenAFileWentOutOfUseNotFromWhenItCame) {
  const std::vector<std::string> first = Make("7.1");
  const auto start = Clock::now();
  Publish(start);
  Make("7.2");
  // A release served for a month: its files still have their days once the next one comes.
  Publish(start + 30 * kDay, 1);
  EXPECT_TRUE(fs::exists(Web() / first[0]));
  // Now 31 - 30 = 1 day has passed since it went out of use, which reaches the limit.
  Publish(start + 31 * kDay, 1);
  EXPECT_FALSE(fs::exists(Web() / first[0]));
}

TEST_F(PublishTest, AnUnsignedReleaseTakesTheSignatureOfTheOneBeforeAway) {
  const fs::path key = dir / "release.key";
  MakeReleaseKeyPair(key);
  Make("7.1", key);
  Publish();
  Make("7.2");
  // Left in place, the signature of 7.1 would stand beside a control file it was not made for, and
  // clients that check it would refuse the release.
  EXPECT_THAT(Publish(), IsSupersetOf({"removed KVUpdate7.inf.sig: this release is not signed"}));
  EXPECT_FALSE(fs::exists(Web() / "KVUpdate7.inf.sig"));
}

// Each case spoils one thing after a valid release is made, then compares the web folder's names
// and its control file with what they were before the attempt.
TEST_F(PublishTest, RefusalsLeaveTheWebFolderAsItWas) {
  struct Case {
    const char* what;
    std::function<void(PublishTest&)> breaks;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a file of the release there with other bytes",
       [](PublishTest& t) { t.dir.Write("www/" + t.Named()[1], "another release's package"); },
       "is there with other bytes, so nothing was published"},
      {"a problem check names", [](PublishTest& t) { fs::remove(t.Release() / t.Named()[1]); },
       "the release has problems that kvrelease check names, so nothing was published:\n  [file2] url="},
      {"no web folder", [](PublishTest& t) { fs::remove_all(t.Web()); }, "www is no folder"},
      {"no release", [](PublishTest& t) { fs::remove(t.Release() / "KVUpdate7.inf"); },
       "KVUpdate7.inf is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A control file with known content, to show afterwards that it was not replaced. It is
    // written before the case is applied, because one of them removes the whole web folder.
    dir.Write("www/KVUpdate7.inf", "[update]\n");
    // Making the release again also brings back the package or control file that an earlier case
    // removed.
    Make("7.1");
    c.breaks(*this);
    // False only for the case without a web folder, where there is nothing to compare.
    const bool web = fs::exists(Web());
    const std::vector<std::string> before = web ? SortedNames(Web()) : std::vector<std::string>{};
    try {
      Publish();
      ADD_FAILURE() << "published";
    } catch (const TReleaseError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.message));
    }
    if (web) {
      EXPECT_EQ(SortedNames(Web()), before);
      EXPECT_EQ(ReadFileBytes(Web() / "KVUpdate7.inf"), "[update]\n");
    }
    // Clears what the case left behind, such as the package with other bytes, which would make the
    // following cases fail for the wrong reason.
    fs::remove_all(Web());
    fs::create_directories(Web());
  }
}

TEST_F(PublishTest, TheStepsForAStoreItCannotWriteAreTheSameOrder) {
  const fs::path key = dir / "release.key";
  MakeReleaseKeyPair(key);
  const std::vector<std::string> named = Make("7.1", key);
  // The same five files in the same order as Publish copies them, numbered, followed by two
  // general instructions. The 3 given as days kept appears in the last of them.
  EXPECT_THAT(
      PublishSteps(Release(), {3}),
      ElementsAre("1. upload " + named[0] + " unless it is there already",
                  "2. upload " + named[1] + " unless it is there already",
                  "3. upload " + named[2] + " unless it is there already",
                  "4. upload KVUpdate7.inf.sig, replacing the one there",
                  "5. upload KVUpdate7.inf, replacing the one there",
                  "Upload each under another name and then rename it, so that no client reads a file "
                  "half written.",
                  "After 3 days remove the packages and texts that the control file replaced named and "
                  "this one does not."));
}

}  // namespace
