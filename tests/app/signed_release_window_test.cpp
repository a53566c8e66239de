// What the window says of a signed release that this installation must not
// take although its signature holds: each refusal in words a person can act
// on, nothing installed, and the mark of the newest release installed moved
// only by a release the window installed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/ReleaseState.h"
#include "tests/app/WindowRunFixture.h"
#include "tests/peers/FaultServer.h"
#include "tools/signing/ReleaseSigning.h"

namespace {

using namespace window_run;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// "dd/mm/yyyy" and "hh:nn:ss" of a UTC time, as a control file gives them.
std::string UpdateDate(TUtcSeconds t) {
  const std::string stamp = FormatUtcStamp(t);
  return "date=" + stamp.substr(8, 2) + "/" + stamp.substr(5, 2) + "/" + stamp.substr(0, 4) +
         "\ntime=" + stamp.substr(11, 8) + "\ntimezone=UTC\n";
}

TEST_F(WindowRunTest, ASignedReleaseThatIsNotCurrentIsRefusedWithWhatToDo) {
  const fs::path key = scratch_ / "keys" / "release.key";
  fs::create_directories(key.parent_path());
  const std::string public_key = MakeReleaseKeyPair(key);
  const TUtcSeconds now = UtcNow();
  constexpr TUtcSeconds kHour = 3600, kDay = 86400;
  const std::string ours = "product=KorvelTools7\nchannel=stable\n";
  struct Case {
    const char* what;
    TUtcSeconds released;  // from now
    TUtcSeconds expires;   // from now
    std::string update;    // the rest of [update]
    std::string report;    // the start of the refusal's report; empty: installed
    std::string cause;     // the sentence the window puts before it
  };
  // In order: the first installs, and what follows is judged against it.
  const std::vector<Case> cases = {
      {"a current release", -kHour, kDay, ours, "", ""},
      {"a frozen server: a release expired 46 days ago", -60 * kDay, -46 * kDay, ours,
       "Update control file has expired (a frozen or replayed release) : ",
       "The update server's release is out of date (the server may be stuck on an old one): contact the "
       "publisher."},
      {"an older release served again", -2 * kDay, kDay, ours,
       "Update control file is older than the newest release installed : ",
       "The update server offers a release older than the one installed: do not install it; contact the "
       "publisher."},
      {"a release dated ahead of the clock", 3 * kHour, kDay, ours,
       "Update control file is dated ahead of this computer's clock : ",
       "The update server's release is dated ahead of this computer's clock: check the computer's date and "
       "time, then contact the publisher."},
      {"another product's release", kHour / 2, kDay, "product=KorvelTools8\nchannel=stable\n",
       "Update control file is for another product : ",
       "The update server's release is for another product or channel: check product and channel in "
       "KVUpdate.ini, then contact the publisher."},
  };
  std::optional<TUtcSeconds> installed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string archive = "Release" + std::to_string(&c - cases.data()) + ".zip";
    const fs::path zip = ZipWithTool(scratch_, archive, {{"Korvel7.exe", c.what}});
    nginx_->WriteDoc(ReleasePath(archive).substr(1), ReadFileBytes(zip));
    const std::string control = WithFileDigests(
        "[update]\n" + UpdateDate(now + c.released) + "expires=" + FormatUtcStamp(now + c.expires) + "\n" +
            c.update + "[files]\ncount=1\n[file1]\nurl=" + FileUrl(archive) + "\ntargetdir={TMP}\\Korvl\n",
        zip.parent_path());
    nginx_->WriteDoc(ReleasePath("KVUpdate7.inf").substr(1), control);
    nginx_->WriteDoc(ReleasePath("KVUpdate7.inf.sig").substr(1), SignatureLine(control, key));
    outcomes_.clear();

    TUpdateEngine& engine = MakeForm().form.UpdateEngine4;
    engine.ReleasePublicKey = public_key;
    const TLastURLEntry place = engine.ReleaseStatePlace;
    ClickCheck();
    ASSERT_EQ(outcomes_.size(), 1u);
    const TReleaseState state = ReadReleaseState(place);
    if (c.report.empty()) {
      EXPECT_EQ(outcomes_[0], "No problems. 1 updated today");
      installed = now + c.released;
      EXPECT_EQ(ReadFileBytes(App() / "Korvel7.exe"), c.what);
    } else {
      // The check refuses it already, and says why before the report that names the address and times.
      EXPECT_THAT(outcomes_[0], testing::StartsWith(c.cause + " " + c.report + ControlFileUrl() + " ("));
      EXPECT_THAT(outcomes_[0], testing::EndsWith(") (code 11) (error 4)"));
      EXPECT_EQ(ReadFileBytes(App() / "Korvel7.exe"), cases[0].what);
    }
    if (c.expires < 0) {
      EXPECT_THAT(outcomes_[0], testing::HasSubstr("; a current release was last seen "));
    }
    EXPECT_EQ(state.newest_release, installed);
    window_.reset();
  }
}

// A release whose files mirrors served names the host that served them.
TEST_F(WindowRunTest, AReleaseFromAMirrorNamesTheHostThatServedIt) {
  const fs::path key = scratch_ / "keys" / "release.key";
  fs::create_directories(key.parent_path());
  const std::string public_key = MakeReleaseKeyPair(key);
  const fs::path served = scratch_ / "served";
  fs::create_directories(served);
  FaultServer first(served);
  ASSERT_TRUE(first.Ok());
  const fs::path zip = ZipWithTool(scratch_, "Release.zip", {{"Korvel7.exe", "7.1"}});
  nginx_->WriteDoc(ReleasePath("Release.zip").substr(1), ReadFileBytes(zip));
  std::ofstream(served / "Release.zip.status") << "503";
  const std::string control = WithFileDigests(
      "[update]\n" + UpdateDate(UtcNow() - 3600) + "expires=" + FormatUtcStamp(UtcNow() + 86400) +
          "\nproduct=KorvelTools7\nchannel=stable\n[files]\ncount=1\n[file1]\nurl=" +
          first.Url("/turns/Release.zip") + "\ntargetdir={TMP}\\Korvl\n[mirrors]\ncount=2\nurl1=" +
          first.Url("/status/502/") + "\nurl2=" + FileUrl("") + "\n",
      zip.parent_path());
  std::ofstream(served / "KVUpdate7.inf", std::ios::binary) << control;
  std::ofstream(served / "KVUpdate7.inf.sig", std::ios::binary) << SignatureLine(control, key);

  TUpdateEngine& engine = MakeForm().form.UpdateEngine4;
  engine.ReleasePublicKey = public_key;
  engine.URL = first.Url("/turns/KVUpdate7.inf");
  ClickCheck();
  EXPECT_THAT(outcomes_, ElementsAre("No problems. 1 updated today (served by " +
                                     TUpdateEngine::URLToDomain(FileUrl("")) + ")"));
  EXPECT_EQ(ReadFileBytes(App() / "Korvel7.exe"), "7.1");
}

}  // namespace
