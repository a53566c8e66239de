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
#include <vector>

#include "tests/app/WindowRunFixture.h"
#include "tools/release/ReleaseMaking.h"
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
    EXPECT_THAT(Names(Docs()), ElementsAre("README.TXT"));
    EXPECT_EQ(ReadFileBytes(App() / "Korvel7.exe"), "#!/bin/sh\necho 7.1\n");
    window_.reset();

    outcomes_.clear();
    MakeForm().form.UpdateEngine4.ReleasePublicKey = public_key;
    ClickCheck();
    EXPECT_THAT(outcomes_, ElementsAre("no update needed"));
    window_.reset();
  }
}

}  // namespace
}  // namespace window_run
