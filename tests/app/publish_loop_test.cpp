// kvrelease publish into the folder nginx serves, release after release,
// while the window updates from it: a client installs the release whose
// control file it read, whole, though the next one came out meanwhile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include "tests/app/WindowRunFixture.h"
#include "tools/release/ReleaseMaking.h"
#include "tools/release/ReleasePublishing.h"
#include "tools/signing/ReleaseSigning.h"

namespace window_run {
namespace {

using testing::ElementsAre;

// What each of the release's files holds in release `n`.
std::map<std::string, std::string> ReleaseFiles(int n) {
  const std::string v = std::to_string(n);
  return {{"Korvel7.exe", "#!/bin/sh\necho " + v + "\n"}, {"kvtext7.dll", "library " + v}, {"README.TXT", v}};
}

TEST_F(WindowRunTest, AReleasePublishedWhileAClientFetchesTheOneBeforeLeavesItThatOneWhole) {
  const fs::path key = scratch_ / "release.key";
  const std::string public_key = MakeReleaseKeyPair(key);
  const fs::path web = nginx_->DocRoot() / "downloads" / release_, staging = scratch_ / "staging";
  fs::create_directories(web);
  const auto publish = [&](int n) {
    for (const auto& [name, bytes] : ReleaseFiles(n)) scratch_.Write("staging/files/" + name, bytes);
    std::ofstream(staging / "KVUpdate7.inf")
        << "[update]\nlocalversion=" << (App() / "Korvel7.exe").string() << "\n";
    MakeRelease(staging, {FileUrl(""), "release " + std::to_string(n)});
    SignControlFile(key, staging / "KVUpdate7.inf");
    PublishRelease(staging, web, {}, std::chrono::system_clock::now());
  };
  for (int n = 1; n <= 5; n += 2) {
    SCOPED_TRACE(n);
    // The release's time has whole seconds: a second on, it is newer than the last one installed.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    publish(n);
    outcomes_.clear();
    TForm1& form = MakeForm().form;
    form.UpdateEngine4.ReleasePublicKey = public_key;
    // The next release comes out once the client has read this one's control file
    // and before it fetches any of its files.
    bool next_published = false;
    form.UpdateEngine4.OnBeforeDownloads = [&, window = form.UpdateEngine4.OnBeforeDownloads](
                                               TUpdateEngine& sender, bool& allow) {
      window(sender, allow);
      if (!std::exchange(next_published, true)) publish(n + 1);
    };
    ClickCheck();
    ASSERT_TRUE(next_published);
    EXPECT_THAT(outcomes_, ElementsAre("No problems. 3 updated today"));
    for (const auto& [name, bytes] : ReleaseFiles(n))
      EXPECT_EQ(ReadFileBytes((name == "README.TXT" ? Docs() : App()) / name), bytes) << name;
    window_.reset();
  }
}

}  // namespace
}  // namespace window_run
