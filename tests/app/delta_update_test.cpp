// A release made by kvrelease with deltas against the one installed, served by
// nginx and installed by the window's run: only the deltas are fetched; and
// every doubt about a delta ends with the full package installed instead.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/ControlFileIni.h"
#include "engine/ReleaseCrypto.h"
#include "engine/StatusMessages.h"
#include "tests/app/WindowRunFixture.h"
#include "tools/release/ReleaseMaking.h"

namespace window_run {
namespace {

using testing::AnyOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::UnorderedElementsAre;

std::string Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = char('a' + random() % 26);
  return bytes;
}

const std::string kProgram = "#!/bin/sh\necho 7.1\n#" + Noise(200 << 10, 1) + "\n";
const std::string kLibrary = Noise(100 << 10, 2);
const std::string kReadme = Noise(50 << 10, 3);

// Release 7.1 as installed, and 7.2: a program and a text changed in a few
// bytes, a library unchanged, a new text.
const TFiles kFirst = {{"Korvel7.exe", kProgram}, {"kvtext7.dll", kLibrary}, {"README.TXT", kReadme}};
const TFiles kSecond = {{"Korvel7.exe", "#!/bin/sh\necho 7.2\n#" + kProgram.substr(20)},
                        {"kvtext7.dll", kLibrary},
                        {"README.TXT", kReadme.substr(0, 1000) + "a changed line\n" + kReadme.substr(1000)},
                        {"NOTES.TXT", "new in 7.2\n"}};

class DeltaUpdateTest : public WindowRunTest {
 protected:
  fs::path Served() const { return nginx_->DocRoot() / "downloads" / release_; }
  fs::path Earlier() const { return scratch_ / "earlier"; }

  // Makes a release of `files` in the served folder, with deltas against `earlier`.
  void Publish(const TFiles& files, const std::vector<fs::path>& earlier) {
    fs::remove_all(Served() / "files");
    for (const auto& [name, bytes] : files) {
      fs::create_directories(Served() / "files");
      std::ofstream(Served() / "files" / name, std::ios::binary) << bytes;
    }
    // The one key written by hand, which make keeps; the earlier release's packages go.
    if (!fs::exists(Served() / "KVUpdate7.inf"))
      std::ofstream(Served() / "KVUpdate7.inf")
          << "[update]\nlocalversion=" << (App() / "Korvel7.exe").string() << "\n";
    MakeRelease(Served(), {FileUrl(""), "Korvel Tools"}, earlier);
  }

  // Installs the first release with the window, as a user had it, and keeps
  // its folder as the publisher would.
  void InstallFirst() {
    Publish(kFirst, {});
    // Dated well before the next release, which is made within the same second.
    std::string control = ReadFileBytes(Served() / "KVUpdate7.inf");
    const size_t date = control.find("date=") + 5;
    control.replace(date, 10, "01/01/2024");
    std::ofstream(Served() / "KVUpdate7.inf", std::ios::trunc) << control;
    fs::copy(Served(), Earlier(), fs::copy_options::recursive);
    MakeForm();
    ClickCheck();
    ASSERT_THAT(outcomes_, ElementsAre("No problems. 3 updated today"));
    window_.reset();
    outcomes_.clear();
    AgeInstallation();
  }

  // The next release is made within the same second: the installed program must look older.
  void AgeInstallation() {
    fs::last_write_time(App() / "Korvel7.exe", fs::file_time_type::clock::now() - std::chrono::hours(1));
  }

  // Runs the window and keeps the engine's reports of deltas.
  void Update() {
    TQtMainWindow& window = MakeForm();
    auto shown = window.form.UpdateEngine4.OnStatus;
    window.form.UpdateEngine4.OnStatus = [this, shown](TUpdateEngine& sender, const std::string& text,
                                                       int code, int error) {
      if (text.starts_with("Package rebuilt") || text.starts_with("Delta not used"))
        delta_reports_.push_back(text);
      shown(sender, text, code, error);
    };
    ClickCheck();
  }

  void ExpectSecondInstalled() {
    EXPECT_THAT(outcomes_, ElementsAre("No problems. 4 updated today"));
    for (const auto& [name, bytes] : kSecond) {
      const fs::path folder = name.ends_with(".TXT") ? Docs() : App();
      EXPECT_TRUE(ReadFileBytes(folder / name) == bytes) << name;
    }
    // Nothing of a delta is left: neither it nor a package rebuilt from it.
    for (const auto& e : fs::recursive_directory_iterator(Downloads().parent_path()))
      EXPECT_THAT(e.path().string(), Not(AnyOf(HasSubstr(".kvdelta"), HasSubstr(".rebuilt"))));
  }

  // The served file whose name begins with `stem` and ends with `suffix`.
  std::string ServedName(const std::string& stem, const std::string& suffix) const {
    for (const auto& e : fs::directory_iterator(Served())) {
      const std::string name = e.path().filename().string();
      if (name.starts_with(stem) && name.ends_with(suffix)) return name;
    }
    return {};
  }
  std::string ProgramPackage() const { return ServedName("korvel7-program", ".zip"); }
  std::string DataPackage() const { return ServedName("korvel7-data", ".zip"); }
  std::string DeltaOf(const std::string& package) const {
    return ServedName(package.substr(0, package.size() - 4) + ".from-", ".kvdelta");
  }

  // Rewrites the served delta and names its new size and digest, as a
  // publisher's damaged delta would be named.
  void ServeChangedDelta(const std::string& delta, const std::function<void(std::string&)>& change) {
    std::string bytes = ReadFileBytes(Served() / delta);
    const std::string old_sha = Sha256Hex(bytes),
                      old_size = "filesize=" + std::to_string(bytes.size()) + "\n";
    change(bytes);
    std::ofstream(Served() / delta, std::ios::binary | std::ios::trunc) << bytes;
    std::string control = ReadFileBytes(Served() / "KVUpdate7.inf");
    control.replace(control.find(old_sha), old_sha.size(), Sha256Hex(bytes));
    const size_t size_at = control.find(old_size, control.find(delta));
    control.replace(size_at, old_size.size(), "filesize=" + std::to_string(bytes.size()) + "\n");
    std::ofstream(Served() / "KVUpdate7.inf", std::ios::trunc) << control;
  }

  std::vector<std::string> delta_reports_;
};

TEST_F(DeltaUpdateTest, OnlyTheDeltasAreFetchedAndTheSecondReleaseIsInstalledWhole) {
  InstallFirst();
  Publish(kSecond, {Earlier()});
  const std::string program = ProgramPackage(), data = DataPackage();
  const std::string program_delta = DeltaOf(program), data_delta = DeltaOf(data);
  ASSERT_FALSE(program_delta.empty());
  EXPECT_LT(fs::file_size(Served() / program_delta) * 20, fs::file_size(Served() / program));

  Update();
  ExpectSecondInstalled();
  EXPECT_EQ(Requests("/private" + ReleasePath(program_delta)), 1);
  EXPECT_EQ(Requests("/private" + ReleasePath(data_delta)), 1);
  EXPECT_EQ(Requests("/private" + ReleasePath(program)), 0);
  EXPECT_EQ(Requests("/private" + ReleasePath(data)), 0);
  EXPECT_THAT(delta_reports_, ElementsAre("Package rebuilt from its delta : " + program,
                                          "Package rebuilt from its delta : " + data));
}

TEST_F(DeltaUpdateTest, AProgramLeftAsItWasIsWrittenAnewSoTheNextCheckFindsNothingNewer) {
  InstallFirst();
  TFiles texts_changed = kFirst;
  texts_changed[2].second += "a line more\n";
  Publish(texts_changed, {Earlier()});
  // The program package has the bytes it had, and so its name: the first run fetched it.
  const int fetched_before = Requests("/private" + ReleasePath(ProgramPackage()));

  Update();
  window_.reset();
  Update();
  EXPECT_THAT(outcomes_, ElementsAre("No problems. 3 updated today", "no update needed"));
  EXPECT_THAT(delta_reports_, Contains("Package rebuilt from its delta : " + ProgramPackage()));
  EXPECT_EQ(Requests("/private" + ReleasePath(ProgramPackage())), fetched_before);
}

TEST_F(DeltaUpdateTest, ATwoReleasesOldInstallationTakesTheDeltaMadeAgainstItsOwnRelease) {
  InstallFirst();
  Publish(kSecond, {Earlier()});
  const fs::path second = scratch_ / "second";
  fs::copy(Served(), second, fs::copy_options::recursive);
  TFiles third = kSecond;
  third[0].second += "# 7.3\n";
  Publish(third, {second, Earlier()});
  const TControlFileIni ini = TControlFileIni::Open(Served() / "KVUpdate7.inf");
  const auto name_of = [&](const char* key) {
    const std::string url = ini.ReadText("file1", key);
    return url.substr(url.rfind('/') + 1);
  };

  Update();
  EXPECT_THAT(outcomes_, ElementsAre("No problems. 4 updated today"));
  EXPECT_TRUE(ReadFileBytes(App() / "Korvel7.exe") == third[0].second);
  EXPECT_EQ(Requests("/private" + ReleasePath(name_of("delta2url"))), 1);  // against 7.1
  EXPECT_EQ(Requests("/private" + ReleasePath(name_of("delta1url"))), 0);  // against 7.2
  EXPECT_EQ(Requests("/private" + ReleasePath(ProgramPackage())), 0);
}

// Each doubt about the program package's delta: the full package comes
// instead, with the report of why, and the data package's delta still serves.
struct TFallback {
  const char* what;
  std::function<void(const std::string& delta)> spoil;
  const char* reason;
};

TEST_F(DeltaUpdateTest, EveryDoubtAboutADeltaEndsWithTheFullPackageInstalled) {
  const TFallback cases[] = {
      {"an installed base changed",
       [this](const std::string&) {
         std::fstream(App() / "Korvel7.exe", std::ios::in | std::ios::out | std::ios::binary).seekp(30)
             << "!";
         AgeInstallation();
       },
       "the installed Korvel7.exe is not the delta's base"},
      {"a patch damaged",
       [this](const std::string& delta) {
         ServeChangedDelta(delta, [](std::string& bytes) {
           // Into the patch's frame: past the name, kind, size, digest, base size, base digest and frame
           // length.
           bytes.replace(bytes.find("Korvel7.exe") + 11 + 1 + 8 + 32 + 8 + 32 + 4 + 12, 4, "!!!!");
         });
       },
       ": Korvel7.exe: "},
      {"an unchanged file's digest not the one the control file names",
       [this](const std::string& delta) {
         ServeChangedDelta(delta, [](std::string& bytes) { bytes[bytes.size() - 1] ^= 1; });
       },
       "kvtext7.dll: the delta's base is not the one the control file names"},
      {"a rebuilt file one byte off its digest",
       [this](const std::string& delta) {
         // The digest follows the name, its kind and its size.
         ServeChangedDelta(delta, [](std::string& bytes) {
           const size_t digest = bytes.find("Korvel7.exe") + 11 + 1 + 8;
           bytes[digest] = char(bytes[digest] ^ 1);
         });
       },
       "Korvel7.exe: the rebuilt file's sha256 is not the release's"},
      {"the delta missing on the server", [this](const std::string& delta) { fs::remove(Served() / delta); },
       "did not arrive"},
      {"the delta cut short on the server",
       [this](const std::string& delta) {
         fs::resize_file(Served() / delta, fs::file_size(Served() / delta) / 2);
       },
       "did not arrive"},
  };
  for (const TFallback& c : cases) {
    SCOPED_TRACE(c.what);
    release_ = "fallback-" + std::to_string(&c - cases);
    fs::remove_all(App());
    fs::remove_all(Docs());
    fs::remove_all(Earlier());
    fs::create_directories(App());
    fs::create_directories(Docs());
    outcomes_.clear();
    delta_reports_.clear();
    InstallFirst();
    Publish(kSecond, {Earlier()});
    const std::string program = ProgramPackage(), data = DataPackage();
    c.spoil(DeltaOf(program));

    Update();
    ExpectSecondInstalled();
    EXPECT_EQ(Requests("/private" + ReleasePath(program)), 1);
    EXPECT_EQ(Requests("/private" + ReleasePath(data)), 0);
    ASSERT_EQ(delta_reports_.size(), 2u);
    EXPECT_THAT(delta_reports_[0],
                HasSubstr("Delta not used, fetching the full package : " + program + ": "));
    EXPECT_THAT(delta_reports_[0], HasSubstr(c.reason));
    EXPECT_EQ(delta_reports_[1], "Package rebuilt from its delta : " + data);
    window_.reset();
  }
}

}  // namespace
}  // namespace window_run
