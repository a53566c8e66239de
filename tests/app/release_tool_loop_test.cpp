// The publisher's tool and the updater together: a release made by kvrelease
// make and signed by it, served by nginx, installed by the window's run, and
// then no update needed, in time zones on either side of UTC.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/ControlFileIni.h"
#include "tests/app/WindowRunFixture.h"
#include "tools/release/ReleaseMaking.h"
#include "tools/release/ReleasePublishing.h"
#include "tools/release/ServedFiles.h"
#include "tools/signing/ReleaseSigning.h"

namespace window_run {
namespace {

using testing::ElementsAre;
using testing::UnorderedElementsAre;

// The zone the process's local time is taken in, for as long as it lives.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) : tz_("TZ", zone) { tzset(); }
  ~ScopedTimeZone() { tzset(); }

 private:
  ScopedEnv tz_;
};

TEST_F(WindowRunTest, AReleaseMadeAndSignedByTheToolInstallsAndIsThenUpToDateInEveryTimeZone) {
  const fs::path key = scratch_ / "release.key";
  const std::string public_key = MakeReleaseKeyPair(key);
  // East of UTC a release read as local time would look older than it is, west of it newer.
  for (const char* zone : {"UTC", "Asia/Tokyo", "America/New_York", "Pacific/Kiritimati"}) {
    SCOPED_TRACE(zone);
    ScopedTimeZone tz(zone);
    release_ = std::string("tool-") + zone;
    std::replace(release_.begin(), release_.end(), '/', '-');
    const fs::path folder = nginx_->DocRoot() / "downloads" / release_;
    fs::remove_all(App());
    fs::remove_all(Docs());
    fs::create_directories(App());
    fs::create_directories(Docs());
    TempDir files;
    files.Write("files/Korvel7.exe", "#!/bin/sh\necho 7.1\n");
    files.Write("files/kvtext7.dll", "library");
    files.Write("files/README.TXT", "read me");
    fs::create_directories(folder);
    fs::copy(files / "files", folder / "files");
    // The one key written by hand: which installed file dates the installation.
    std::ofstream(folder / "KVUpdate7.inf")
        << "[update]\nlocalversion=" << (App() / "Korvel7.exe").string() << "\n";
    MakeRelease(folder, {FileUrl(""), "Korvel Tools 7.1"});
    SignControlFile(key, folder / "KVUpdate7.inf");

    outcomes_.clear();
    TQtMainWindow& window = MakeForm();
    window.form.UpdateEngine4.ReleasePublicKey = public_key;
    ClickCheck();
    ASSERT_THAT(outcomes_, ElementsAre("No problems. 3 updated today"));
    EXPECT_THAT(Names(App()), UnorderedElementsAre("Korvel7.exe", "kvtext7.dll"));
    EXPECT_THAT(Names(Docs()), UnorderedElementsAre("README.TXT", "KVUpdate.installed"));
    EXPECT_EQ(ReadFileBytes(App() / "Korvel7.exe"), "#!/bin/sh\necho 7.1\n");
    window_.reset();

    outcomes_.clear();
    MakeForm().form.UpdateEngine4.ReleasePublicKey = public_key;
    ClickCheck();
    EXPECT_THAT(outcomes_, ElementsAre("no update needed"));
    window_.reset();
  }
}

// Two releases made by the tool, the second against the first: an
// installation of the first fetches only what changed (and the program whose
// time dates it), one that has neither fetches everything.
TEST_F(WindowRunTest, AReleaseMadeAgainstTheOneBeforeIsFetchedOnlyWhereItChanged) {
  // West of UTC, where a file's time read as local time would look older than the release before.
  ScopedTimeZone tz("America/New_York");
  const fs::path key = scratch_ / "release.key";
  const std::string public_key = MakeReleaseKeyPair(key);
  const fs::path web = nginx_->DocRoot() / "downloads" / release_, staging = scratch_ / "staging";
  fs::create_directories(web);
  const auto publish = [&](const std::vector<std::pair<std::string, std::string>>& files,
                           const fs::path& previous) {
    for (const auto& [name, bytes] : files) scratch_.Write("staging/files/" + name, bytes);
    std::ofstream(staging / "KVUpdate7.inf")
        << "[update]\nlocalversion=" << (App() / "Korvel7.exe").string() << "\n";
    MakeRelease(staging, {FileUrl(""), "Korvel Tools", previous});
    SignControlFile(key, staging / "KVUpdate7.inf");
    PublishRelease(staging, web, {}, std::chrono::system_clock::now());
  };
  const auto update = [&] {
    outcomes_.clear();
    MakeForm().form.UpdateEngine4.ReleasePublicKey = public_key;
    ClickCheck();
    window_.reset();
    return outcomes_;
  };
  const auto fetched = [&] {
    std::vector<std::string> names;
    for (const std::string& line : nginx_->AccessLogLines())
      if (const size_t at = line.find(ReleasePath(""));
          at != std::string::npos && line.find(" 200 ") != std::string::npos)
        names.push_back(
            line.substr(at + ReleasePath("").size(), line.find(' ', at) - at - ReleasePath("").size()));
    return names;
  };

  publish({{"Korvel7.exe", "#!/bin/sh\necho 7.1\n"},
           {"kvtext7.dll", "library 7.1"},
           {"kvother7.dll", "other library"},
           {"README.TXT", "read me"},
           {"words.dat", "a b"}},
          {});
  ASSERT_THAT(update(), ElementsAre("No problems. 5 updated today"));
  fs::copy(staging, scratch_ / "first", fs::copy_options::recursive);
  // A second on, so that the second release is newer than what was installed.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  publish({{"kvtext7.dll", "library 7.2"}, {"words.dat", "b a"}}, scratch_ / "first");
  const TControlFileIni control = TControlFileIni::Open(web / "KVUpdate7.inf");
  const auto served = [&](int n) { return ServedName(control.ReadText("file" + std::to_string(n), "url")); };
  ASSERT_EQ(control.ReadInteger("files", "count", 0), 4);

  const size_t before = fetched().size();
  EXPECT_THAT(update(), ElementsAre("No problems. 3 updated today"));
  const std::vector<std::string> all = fetched();
  EXPECT_THAT(std::vector<std::string>(all.begin() + long(before), all.end()),
              UnorderedElementsAre("KVUpdate7.inf", "KVUpdate7.inf.sig", "KVUpdate7.inf", "KVUpdate7.inf.sig",
                                   served(1), served(2)));
  EXPECT_EQ(ReadFileBytes(App() / "kvtext7.dll"), "library 7.2");
  EXPECT_EQ(ReadFileBytes(Docs() / "words.dat"), "b a");
  EXPECT_EQ(ReadFileBytes(App() / "kvother7.dll"), "other library");
  EXPECT_THAT(update(), ElementsAre("no update needed"));

  // An installation of neither release gets the whole of the second.
  fs::remove_all(App());
  fs::remove_all(Docs());
  fs::create_directories(App());
  fs::create_directories(Docs());
  EXPECT_THAT(update(), ElementsAre("No problems. 5 updated today"));
  EXPECT_THAT(Names(App()), UnorderedElementsAre("Korvel7.exe", "kvtext7.dll", "kvother7.dll"));
  EXPECT_THAT(Names(Docs()), UnorderedElementsAre("README.TXT", "words.dat", "KVUpdate.installed"));
  EXPECT_EQ(ReadFileBytes(Docs() / "words.dat"), "b a");
}

}  // namespace
}  // namespace window_run
