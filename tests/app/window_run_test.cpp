// The window's update run against a real nginx: the check, the engine's
// update, the unpacking into scratch program and data folders, the outcome
// texts, Stop, "Done", and errors that end a run; and the five engine handlers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/qt/MainWindow.h"
#include "app/qt/TopLevelErrorReport.h"
#include "engine/UserDateForms.h"
#include "engine/dialogs/LoginForm.h"
#include "tests/app/WindowRunFixture.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/package/ArchiveMaker.h"
#include "tests/peers/FaultServer.h"
#include "tools/signing/ReleaseSigning.h"

namespace {

using namespace window_run;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

const TServedFile kProgram =
    Archive("Program.zip", {{"Korvel7.exe", "#!/bin/sh\necho 7.1\n"}, {"Tools.DLL", "library"}});
const TServedFile kData =
    Archive("Data.zip", {{"README.TXT", "read me"}, {"words.dat", "words"}, {"options.ini", "[x]"}});
const TServedFile kExtras = Archive("Extras.Zip", {{"help.chm", "help"}});

TEST_F(WindowRunTest, ShowingTheWindowRunsAWholeUpdateAndInstallsEachFileByKind) {
  Serve({kProgram, kData, kExtras});
  // What an earlier run left: archives go, whatever else is there stays.
  scratch_.Write("zips/kept.zip", "not ours to remove");
  fs::create_directories(Downloads());
  std::ofstream(Downloads() / "Stale.zip") << "old";
  std::ofstream(Downloads() / "notes.txt") << "kept";
  fs::create_directory_symlink(scratch_ / "zips", Downloads() / "linked.zip");

  TQtMainWindow& window = MakeForm();
  // The bar as the window shows it while it unpacks: looked at whenever it
  // pumps messages, and once more when the run has ended.
  std::vector<int> unzip_bar;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    const int value = window.ProgressBar1->value();
    if (window.StatusLine() == "unzipping" && (unzip_bar.empty() || unzip_bar.back() != value))
      unzip_bar.push_back(value);
  });
  sampler.start(0);
  QObject::connect(&window, &TQtMainWindow::RunFinished,
                   [&] { unzip_bar.push_back(window.ProgressBar1->value()); });
  window.show();
  WaitForRuns(1);

  const std::string date = FormatUserShortDate(window.form.UpdateEngine4.NewVersionDate());
  EXPECT_EQ(date, FormatUserShortDate(45647));  // 21/12/2024, the control file's
  EXPECT_EQ(window.windowTitle().toStdString(), "Korvel Tools updating to " + date);
  EXPECT_THAT(statuses_, ElementsAre("new version: " + date + " (now: " + FormatUserShortDate(29221) + ")",
                                     FileUrl("Program.zip"), FileUrl("Data.zip"), FileUrl("Extras.Zip"),
                                     "unzipping", "No problems. 5 updated today"));
  EXPECT_THAT(outcomes_, ElementsAre("No problems. 5 updated today"));
  EXPECT_THAT(ListNames(window.ListBox1), ElementsAre("Program.zip", "Data.zip", "Extras.Zip"));
  EXPECT_THAT(unzip_bar, ElementsAre(100, 66, 33, 0));

  EXPECT_THAT(Names(App()), UnorderedElementsAre("Korvel7.exe", "Tools.DLL"));
  EXPECT_THAT(Names(Docs()),
              UnorderedElementsAre("README.TXT", "words.dat", "help.chm", "KVUpdate.installed"));
  EXPECT_EQ(ReadFileBytes(App() / "Korvel7.exe"), "#!/bin/sh\necho 7.1\n");
  EXPECT_EQ(access((App() / "Korvel7.exe").c_str(), X_OK), 0);
  EXPECT_THAT(Names(Downloads()), UnorderedElementsAre("Program.zip", "Data.zip", "Extras.Zip", "notes.txt"));
  EXPECT_THAT(Names(scratch_ / "zips"), ElementsAre("kept.zip"));

  EXPECT_EQ(window.ButtonStart->text(), "Done");
  EXPECT_TRUE(window.ButtonStart->isEnabled());
  EXPECT_EQ(window.ProgressBar1->value(), 0);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(window.form.downloads_succeeded);
  EXPECT_TRUE(window.form.unzip_succeeded);

  window_.reset();
  EXPECT_THAT(started_, ElementsAre(App().string() + "/Korvel7.exe"));
  EXPECT_THAT(messages_, IsEmpty());
}

TEST_F(WindowRunTest, NoNewerReleaseLeavesTheWindowAsItWas) {
  Serve({kProgram}, "date=01/01/2001\nlocalversion=" + (App() / "Korvel7.exe").string() + "\n");
  std::ofstream(App() / "Korvel7.exe") << "installed today";
  TQtMainWindow& window = MakeForm();
  ClickCheck();
  EXPECT_THAT(outcomes_, ElementsAre("no update needed"));
  EXPECT_THAT(statuses_, ElementsAre("no update needed"));
  EXPECT_EQ(window.windowTitle(), "Korvel Update");
  EXPECT_EQ(window.ButtonStart->text(), "Check");
  EXPECT_TRUE(window.ButtonStart->isEnabled());
  EXPECT_EQ(window.ListBox1->count(), 0);
  EXPECT_EQ(Requests("/private" + ReleasePath("Program.zip")), 0);
  // Up to date: nothing to install by hand.
  window_.reset();
  EXPECT_THAT(messages_, IsEmpty());
}

TEST_F(WindowRunTest, DownloadsThatFailAndArchivesThatInstallNothingGiveTheirOutcome) {
  struct Case {
    const char* what;
    std::vector<TServedFile> files;
    bool anonymous;  // the engine has no account: the private folder asks for a login, which is cancelled
    std::string outcome;
    std::vector<std::string> app_files;
  } cases[] = {
      {"a package that is not there",
       {kProgram, Elsewhere(Bytes("Missing.zip", ""), nginx_->HttpsUrl("/private/no/such/Missing.zip"))},
       false,
       "download problem: Missing.zip (Http status : 404)",
       {}},
      {"a login that is cancelled", {kProgram}, true, "cancelled: the login was cancelled", {}},
      {"an archive of skipped entries only",
       {Archive("Skipped.zip", {{"options.ini", "[x]"}, {"notes.doc", "doc"}, {"empty.txt", ""}}), kProgram},
       false,
       // the program package it installed is put back with the rest
       "problem extracting the download; the update failed; the installed release was kept",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    release_ = "rel" + std::to_string(++releases_);
    for (const fs::path& folder : {App(), Docs()}) fs::remove_all(folder), fs::create_directories(folder);
    statuses_.clear();
    outcomes_.clear();
    Serve(c.files);
    TQtMainWindow& window = MakeForm();
    bool login_shown = false;
    if (c.anonymous) {
      // The control file is public; the packages stay behind the login.
      window.form.UpdateEngine4.URL = nginx_->HttpsUrl(ReleasePath("KVUpdate7.inf"));
      window.form.UpdateEngine4.UserID.clear();
      window.form.UpdateEngine4.Password.clear();
      DriveNextModal<TLoginForm>([&](TLoginForm* login) {
        login_shown = true;
        login->Button2->click();
      });
    }
    ClickCheck();
    EXPECT_EQ(login_shown, c.anonymous);
    EXPECT_THAT(outcomes_, ElementsAre(c.outcome));
    EXPECT_EQ(window.ButtonStart->text(), "Done");
    EXPECT_THAT(window.windowTitle().toStdString(), HasSubstr("updating to"));
    EXPECT_THAT(Names(App()), testing::UnorderedElementsAreArray(c.app_files));
    EXPECT_FALSE(window.form.downloads_succeeded && window.form.unzip_succeeded);
    messages_.clear();
    window_.reset();
    EXPECT_THAT(started_, IsEmpty());
    EXPECT_EQ(messages_.size(), 1u);  // the install hint
  }
}

// "no update needed" would show a failed check as success; the report that
// says why comes first, in plain words, then the one the check ended on.
TEST_F(WindowRunTest, ACheckThatCannotReadTheControlFileSaysWhy) {
  Serve({kProgram});
  const int closed_port = FreeLoopbackPort();
  const std::string not_found = "File not found : ";
  struct Case {
    const char* what;
    std::function<void(TUpdateEngine&)> set_up;
    std::string starts, ends;  // what the status line starts and ends with
  } cases[] = {
      {"control file not found",
       [&](TUpdateEngine& e) { e.URL = nginx_->HttpsUrl("/private/downloads/none/KVUpdate7.inf"); },
       "Http status : 404", "Http status : 404 (code 6) (error 404)"},
      {"login cancelled",
       [&](TUpdateEngine& e) {
         e.UserID.clear();
         e.Password.clear();
         DriveNextModal<TLoginForm>([](TLoginForm* login) { login->Button2->click(); });
       },
       "Authentication cancelled", "Authentication cancelled (code 0) (error 0)"},
      {"server unreachable",
       [&](TUpdateEngine& e) {
         e.URL = "https://127.0.0.1:" + std::to_string(closed_port) + "/KVUpdate7.inf";
       },
       "Cannot connect to the update server: check the network connection. " + not_found,
       "(code 2) (error 1)"},
      {"certificate of an unknown issuer", [&](TUpdateEngine& e) { e.CABundle.clear(); },
       "The update server's certificate is from an unknown authority: ask the publisher for the CA bundle to "
       "name in KVUpdate.ini. " +
           not_found,
       "(code 2) (error 1)"},
      {"certificate for another host",
       [&](TUpdateEngine& e) {
         e.URL = nginx_->WrongNameHttpsUrl("/downloads/" + release_ + "/KVUpdate7.inf");
       },
       "The update server's certificate is for another host: check the host in KVUpdate.ini, or ask the "
       "publisher. " +
           not_found,
       "(code 2) (error 1)"},
      {"signature missing",
       [&](TUpdateEngine& e) {
         fs::create_directories(scratch_ / "keys");
         e.ReleasePublicKey = MakeReleaseKeyPair(scratch_ / "keys" / "release.key");
       },
       "The release's signature is missing: ask the publisher. ", "(code 11) (error 4)"},
      {"expired certificate",
       [&](TUpdateEngine& e) {
         e.URL = nginx_->ExpiredHttpsUrl("/downloads/" + release_ + "/KVUpdate7.inf");
       },
       "The update server's certificate has expired: ask the publisher to renew it. " + not_found,
       "(code 2) (error 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    outcomes_.clear();
    statuses_.clear();
    TQtMainWindow& window = MakeForm();
    c.set_up(window.form.UpdateEngine4);
    ClickCheck();
    ASSERT_EQ(outcomes_.size(), 1u);
    EXPECT_THAT(outcomes_[0], testing::StartsWith(c.starts));
    EXPECT_THAT(outcomes_[0], testing::EndsWith(c.ends));
    EXPECT_EQ(window.StatusLine().toStdString(), outcomes_[0]);
    EXPECT_EQ(window.ProgressBar1->value(), 0);
    EXPECT_THAT(statuses_, testing::Not(testing::Contains("no update needed")));
    EXPECT_EQ(window.windowTitle(), "Korvel Update");
    EXPECT_EQ(window.ButtonStart->text(), "Check");
    EXPECT_TRUE(window.ButtonStart->isEnabled());
  }
}

TEST_F(WindowRunTest, StopEndsTheDownloadInProgress) {
  FaultServer fault;
  ASSERT_TRUE(fault.Ok());
  const std::string stalled = fault.Url("/stall/400000/5000");
  Serve({Elsewhere(Bytes("Stalled.zip", ""), stalled)});
  TQtMainWindow& window = MakeForm();
  QTimer stopper;
  QObject::connect(&stopper, &QTimer::timeout, [&] {
    if (window.StatusLine().toStdString() == stalled && window.ProgressBar1->value() > 0) {
      stopper.stop();
      QTest::mouseClick(window.ButtonStop, Qt::LeftButton);
    }
  });
  stopper.start(10);
  ClickCheck();
  EXPECT_THAT(outcomes_, ElementsAre("stopped: the update was not completed"));
  EXPECT_TRUE(window.form.UpdateEngine4.Cancelled());
  EXPECT_FALSE(window.form.downloads_succeeded);
  EXPECT_THAT(Names(Downloads()), IsEmpty());
}

TEST_F(WindowRunTest, ACheckClickedDuringTheCheckDoesNothing) {
  FaultServer fault;
  ASSERT_TRUE(fault.Ok());
  TQtMainWindow& window = MakeForm();
  // Not a control file at all: the check answers that nothing is new, slowly.
  window.form.UpdateEngine4.URL = fault.Url("/stall/2000/1500");
  bool clicked = false;
  std::string before, after;
  QTimer::singleShot(300, [&] {
    before = window.StatusLine().toStdString();
    QTest::mouseClick(window.ButtonStart, Qt::LeftButton);
    after = window.StatusLine().toStdString();
    clicked = true;
  });
  ClickCheck();
  ASSERT_TRUE(clicked);
  EXPECT_EQ(after, before);
  EXPECT_THAT(outcomes_, ElementsAre("no update needed"));
}

TEST_F(WindowRunTest, DoneRunsAWholeUpdateAgainAndThenEndsTheEventLoop) {
  Serve({kProgram, kData});
  TQtMainWindow& window = MakeForm();
  ClickCheck();
  ASSERT_THAT(outcomes_, ElementsAre("No problems. 4 updated today"));
  ASSERT_EQ(window.ButtonStart->text(), "Done");

  // The second run asks for a login: a dialog that the request to end must not cut short.
  window.form.UpdateEngine4.Password = "wrong";
  bool login_shown = false;
  DriveNextModal<TLoginForm>([&](TLoginForm* login) {
    login_shown = true;
    login->Edit1->setText(QString::fromStdString(nginx_->User()));
    login->Edit2->setText(QString::fromStdString(nginx_->Password()));
    login->Button1->click();
  });
  QTimer::singleShot(0, [&] { QTest::mouseClick(window.ButtonStart, Qt::LeftButton); });
  QTimer::singleShot(30000, [] { QCoreApplication::exit(7); });
  const int code = QApplication::exec();

  EXPECT_EQ(code, 0);
  EXPECT_TRUE(login_shown);
  EXPECT_THAT(outcomes_, ElementsAre("No problems. 4 updated today", "No problems. 8 updated today"));
  // Names stay in the list from run to run, and each is unpacked again.
  EXPECT_THAT(ListNames(window.ListBox1), ElementsAre("Program.zip", "Data.zip", "Program.zip", "Data.zip"));
  EXPECT_EQ(Requests("/private" + ReleasePath("Program.zip")), 2);
}

TEST_F(WindowRunTest, ACorruptArchiveEndsTheRunWithTheErrorReportAndAUsableWindow) {
  Serve({kData, Bytes("Broken.zip", "PK\x03\x04 not really an archive")});
  TQtMainWindow& window = MakeForm();
  ClickCheck();

  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_THAT(errors_[0].toStdString(), HasSubstr("Broken.zip"));
  errors_.clear();
  ASSERT_EQ(outcomes_.size(), 1u);
  EXPECT_THAT(outcomes_[0], testing::StartsWith("The update stopped: cannot open archive "));
  EXPECT_THAT(outcomes_[0], HasSubstr("Broken.zip"));
  EXPECT_THAT(outcomes_[0], testing::EndsWith("; the update failed; the installed release was kept"));
  EXPECT_TRUE(window.ButtonStart->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(window.ProgressBar1->value(), 0);
  EXPECT_THAT(Names(Docs()), IsEmpty());  // the archive before is put back with it
  EXPECT_TRUE(window.form.downloads_succeeded);
  EXPECT_FALSE(window.form.unzip_succeeded);

  window_.reset();
  EXPECT_THAT(started_, IsEmpty());
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_THAT(messages_[0].toStdString(), HasSubstr("You may need to install from "));
}

// The update goes on over the check's connection: one TLS handshake a run,
// though the control file is still fetched by both.
TEST_F(WindowRunTest, TheCheckAndTheUpdateGoOverOneConnection) {
  Serve({kProgram, kData});
  const size_t before = nginx_->AccessLogLines().size();
  MakeForm();
  ClickCheck();
  EXPECT_THAT(outcomes_, ElementsAre("No problems. 4 updated today"));
  const std::vector<std::string> lines = nginx_->AccessLogLines();
  std::set<std::string> connections;
  int control_files = 0;
  for (size_t i = before; i < lines.size(); ++i) {
    connections.insert(lines[i].substr(0, lines[i].find(' ')));
    if (lines[i].find(" /private" + ReleasePath("KVUpdate7.inf") + " 200 ") != std::string::npos)
      ++control_files;
  }
  EXPECT_EQ(connections.size(), 1u);
  EXPECT_EQ(control_files, 2);
}

TEST_F(WindowRunTest, APackageSentWithoutALengthLeavesTheBarAsItIs) {
  Serve({Elsewhere(kProgram, nginx_->HttpsUrl("/chunked" + ReleasePath("Program.zip")))});
  TQtMainWindow& window = MakeForm();
  struct Progress {
    int size, bar_before, bar_after;
  };
  std::vector<Progress> seen;
  window.form.UpdateEngine4.OnFileProgress = [&](TUpdateEngine& sender, const std::string& file, int pos,
                                                 int size) {
    const int before = window.ProgressBar1->value();
    window.form.UpdateEngine4FileProgress(sender, file, pos, size);
    if (file.ends_with("Program.zip")) seen.push_back({size, before, window.ProgressBar1->value()});
  };
  ClickCheck();
  EXPECT_THAT(outcomes_, ElementsAre("No problems. 2 updated today"));
  ASSERT_FALSE(seen.empty());
  for (const Progress& p : seen) {
    EXPECT_EQ(p.size, 0);
    EXPECT_EQ(p.bar_after, p.bar_before);
  }
}

// The check and the update fetch the control file each; a server that answers
// the update with another validly signed release than the check found newer
// (an older one to downgrade, or one published in between) gets it refused.
TEST_F(WindowRunTest, ASignedUpdateInstallsOnlyTheReleaseTheCheckFoundNewer) {
  const fs::path key = scratch_ / "keys" / "release.key";
  fs::create_directories(key.parent_path());
  const std::string public_key = MakeReleaseKeyPair(key);
  struct Release {
    std::string date, archive, program;
  };
  const Release v71{"21/12/2024", "New.zip", "7.1"}, v60{"01/02/2020", "Old.zip", "6.0"},
      v72{"02/01/2025", "Newer.zip", "7.2"};
  struct Case {
    const char* what;
    Release checked, updated;
    std::string outcome, installed;
  };
  // The one that installs comes last: it stores its date, after which nothing older is new.
  const std::vector<Case> cases = {
      {"an older release at the update", v71, v60,
       "release refused: Update control file is not the release that was checked", ""},
      {"a newer release at the update", v71, v72,
       "release refused: Update control file is not the release that was checked", ""},
      {"the same release both times", v71, v71, "No problems. 1 updated today", "7.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path served = scratch_ / "served" / std::to_string(&c - cases.data());
    fs::create_directories(served);
    FaultServer fault(served);
    ASSERT_TRUE(fault.Ok());
    // The first fetch of each document gets "<name>.1" when there is one, every later one "<name>".
    const auto publish = [&](const Release& r, const std::string& suffix) {
      fs::copy_file(ZipWithTool(scratch_, r.archive, {{"Korvel7.exe", r.program}}), served / r.archive,
                    fs::copy_options::overwrite_existing);
      const std::string control = WithFileDigests(
          "[update]\ndate=" + r.date + "\ntime=10:00\nproduct=KorvelTools7\nchannel=stable\nexpires=" +
              FormatUtcStamp(ExpiryAfterDays(1)) + "\n[files]\ncount=1\n" +
              "[file1]\nurl=" + fault.Url("/turns/" + r.archive) + "\ntargetdir={TMP}\\Korvl\n",
          served);
      std::ofstream(served / ("KVUpdate7.inf" + suffix), std::ios::binary) << control;
      std::ofstream(served / ("KVUpdate7.inf.sig" + suffix), std::ios::binary) << SignatureLine(control, key);
    };
    publish(c.updated, "");
    if (c.checked.archive != c.updated.archive) publish(c.checked, ".1");
    fs::remove_all(App());
    fs::create_directories(App());
    outcomes_.clear();
    statuses_.clear();

    TQtMainWindow& window = MakeForm();
    window.form.UpdateEngine4.URL = fault.Url("/turns/KVUpdate7.inf");
    window.form.UpdateEngine4.ReleasePublicKey = public_key;
    ClickCheck();
    EXPECT_EQ(FormatUserShortDate(window.form.UpdateEngine4.NewVersionDate()), FormatUserShortDate(45647));
    ASSERT_EQ(outcomes_.size(), 1u);
    EXPECT_THAT(outcomes_[0], testing::StartsWith(c.outcome));
    if (c.installed.empty()) {
      EXPECT_THAT(statuses_, testing::Contains(HasSubstr("is not the release that was checked")));
      EXPECT_THAT(Names(App()), IsEmpty());
      EXPECT_THAT(ListNames(window.ListBox1), IsEmpty());
      EXPECT_FALSE(window.form.downloads_succeeded);
    } else {
      EXPECT_EQ(ReadFileBytes(App() / "Korvel7.exe"), c.installed);
    }
    window_.reset();
  }
}

// The handlers on their own, without a run.
class WindowEngineHandlersTest : public testing::Test {
 protected:
  WindowEngineHandlersTest() : home_("HOME", dir_.path().string()) {
    window_.hooks.show_message = [](QWidget*, const QString&) {};
  }
  TempDir dir_;
  ScopedEnv home_;
  TQtMainWindow window_;
};

TEST_F(WindowEngineHandlersTest, DownloadedFilesAreListedByNameExceptControlFiles) {
  for (const char* path : {"/tmp/k/KVUpdate7.inf", "/tmp/k/Setup.INF", "/tmp/k/setup.inf",
                           "/tmp/k/Program.zip", "/tmp/k.d/README", "/tmp/k/a.inf.zip", "/tmp/k/a.zip.inf",
                           "plain.inf2", "/tmp/k/KVUpdate7.inf.sig", "/tmp/k/notes.sig"})
    window_.form.UpdateEngine4FileDownloaded(window_.form.UpdateEngine4, path);
  EXPECT_THAT(ListNames(window_.ListBox1),
              ElementsAre("Setup.INF", "Program.zip", "README", "a.inf.zip", "plain.inf2", "notes.sig"));
}

TEST_F(WindowEngineHandlersTest, OnlyReportsWithAnErrorNumberReachTheStatusLine) {
  window_.StatusBar1->showMessage("before");
  window_.form.UpdateEngine4Status(window_.form.UpdateEngine4, "Update control file not found", 2, 0);
  window_.form.UpdateEngine4Status(window_.form.UpdateEngine4, "Download : x", 3, 0);
  EXPECT_EQ(window_.StatusLine(), "before");
  window_.form.UpdateEngine4Status(window_.form.UpdateEngine4, "Http status : 404", 6, 404);
  EXPECT_EQ(window_.StatusLine(), "Http status : 404 (code 6) (error 404)");
  window_.form.UpdateEngine4Status(window_.form.UpdateEngine4, "System error : 100% %s %1 gone", 1, -3);
  EXPECT_EQ(window_.StatusLine(), "System error : 100% %s %1 gone (code 1) (error -3)");
}

TEST_F(WindowEngineHandlersTest, ProgressIsAPercentageOfTheAnnouncedSize) {
  struct Case {
    int pos, size, before, after;
  } cases[] = {
      {50, 200, 0, 25},
      {1, 3, 0, 33},
      {2, 3, 0, 66},
      {1, 200, 50, 0},
      {200, 200, 10, 100},
      {300, 200, 10, 100},  // more than announced: held at 100
      {5, 0, 42, 42},
      {5, -1, 42, 42},                        // no length: the bar stays
      {2'000'000'000, 2'100'000'000, 0, 95},  // 64-bit arithmetic
  };
  TDisplayPace::Clock::time_point now{};
  window_.form.hooks.now = [&] { return now; };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pos << " of " << c.size);
    now += TDisplayPace::kFrame;
    window_.ProgressBar1->setValue(c.before);
    window_.form.UpdateEngine4FileProgress(window_.form.UpdateEngine4, "f.zip", c.pos, c.size);
    EXPECT_EQ(window_.ProgressBar1->value(), c.after);
  }
}

// Steps within a frame wait, and the bar then shows the latest of them, not
// the first, at the next step a frame later.
TEST_F(WindowEngineHandlersTest, TheBarMovesOnceAFrameToTheLatestPercentage) {
  TDisplayPace::Clock::time_point now{};
  window_.form.hooks.now = [&] { return now; };
  window_.ProgressBar1->setValue(0);
  const auto progress = [&](int pos) {
    window_.form.UpdateEngine4FileProgress(window_.form.UpdateEngine4, "f.zip", pos, 100);
  };
  progress(10);
  EXPECT_EQ(window_.ProgressBar1->value(), 10);
  now += TDisplayPace::kFrame / 2;
  progress(20);
  progress(30);
  EXPECT_EQ(window_.ProgressBar1->value(), 10);
  now += TDisplayPace::kFrame / 2;
  progress(40);
  EXPECT_EQ(window_.ProgressBar1->value(), 40);
}

TEST_F(WindowEngineHandlersTest, TheAddressAboutToBeFetchedIsShownWithoutItsPassword) {
  window_.form.UpdateEngine4.Password = "Secret99";
  std::string url = "https://kvuser:Secret99@updates.test/downloads/version7/Program.zip?key=Secret99";
  const std::string given = url;
  window_.form.UpdateEngine4BeforeFileDownload(window_.form.UpdateEngine4, 1, "Program files", url);
  EXPECT_EQ(url, given);
  EXPECT_EQ(window_.StatusLine(), "https://kvuser:***@updates.test/downloads/version7/Program.zip?key=***");
}

TEST_F(WindowEngineHandlersTest, StopCancelsAlsoWithoutARun) {
  EXPECT_TRUE(window_.ButtonStop->isEnabled());
  QTest::mouseClick(window_.ButtonStop, Qt::LeftButton);
  EXPECT_TRUE(window_.form.UpdateEngine4.Cancelled());
}

}  // namespace
