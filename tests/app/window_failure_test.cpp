// Runs that a failing step ends, with the real window against nginx: the
// window is usable again, says what failed and why, prints the outcome, and a
// second run after the fault is mended updates.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/dialogs/LicenceForm.h"
#include "engine/dialogs/WhatsNewForm.h"
#include "tests/app/PrivateMount.h"
#include "tests/app/WindowRunFixture.h"
#include "tests/peers/FaultServer.h"

namespace {

using namespace window_run;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::string RandomBytes(size_t n) {
  std::mt19937 random(7);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = char(random());
  return bytes;
}

class WindowFailureTest : public WindowRunTest {
 protected:
  // What the window shows once a run has ended, whichever way. The window is
  // kept as a picture (screenshots/ beside the test program) for a person to
  // judge whether it says what to do.
  void ExpectUsableAgain(TQtMainWindow& window) {
    KeepScreenshot(window);
    EXPECT_TRUE(window.ButtonStart->isEnabled());
    EXPECT_TRUE(window.ButtonStop->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(window.ProgressBar1->value(), 0);
  }

 private:
  void KeepScreenshot(TQtMainWindow& window) {
    const std::filesystem::path folder = std::filesystem::current_path() / "screenshots";
    std::filesystem::create_directories(folder);
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::filesystem::path file = folder / (name + "-" + std::to_string(++screenshots_) + ".png");
    EXPECT_TRUE(window.grab().save(QString::fromStdString(file.string())));
  }
  int screenshots_ = 0;
};

const TServedFile kProgram = Archive("Program.zip", {{"Korvel7.exe", "7.1"}, {"Tools.dll", "library"}});

// A release is never half installed: a folder it would write that is not
// known or refuses writes stops the run before any of its files is fetched.
TEST_F(WindowFailureTest, AFolderThatCannotTakeTheUpdateIsFoundBeforeAnythingIsFetched) {
  Serve({kProgram});
  struct Case {
    const char* what;
    bool read_only_program_folder;
    std::string outcome;
  } cases[] = {
      {"a read-only program folder", true,
       "Not updated: the program folder " + App().string() +
           "/ cannot be written (Read-only file system). Permission denied: run as a user who may write to "
           "that "
           "folder."},
      {"no settings and data folder", false,
       "Not updated: the settings and data folder is not known: choose it with the button beside it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    outcomes_.clear();
    std::string why;
    std::optional<TPrivateMount> read_only;
    if (c.read_only_program_folder) {
      read_only = TPrivateMount::Tmpfs(App().string(), MS_RDONLY, "size=64k", why);
      if (!read_only) GTEST_SKIP() << why;
    }
    TQtMainWindow& window = MakeForm();
    if (!c.read_only_program_folder) window.form.docs_folder.clear();
    ClickCheck();
    EXPECT_THAT(outcomes_, ElementsAre(c.outcome));
    ExpectUsableAgain(window);
    EXPECT_EQ(window.ButtonStart->text(), "Check");
    EXPECT_EQ(Requests("/private" + ReleasePath("Program.zip")), 0);
    EXPECT_THAT(Names(Downloads()), IsEmpty());
  }
}

TEST_F(WindowFailureTest, AProgramFolderThatRefusesWritesDuringTheRunEndsItWithItsCause) {
  Serve({kProgram});
  TQtMainWindow& window = MakeForm();
  // Writable when the run looks, read-only by the time it installs.
  std::string why;
  std::optional<TPrivateMount> read_only;
  window.form.UpdateEngine4.OnBeforeFileDownload = [&](TUpdateEngine& sender, int index,
                                                       const std::string& description, std::string& url) {
    if (!read_only) read_only = TPrivateMount::Tmpfs(App().string(), MS_RDONLY, "size=64k", why);
    window.form.UpdateEngine4BeforeFileDownload(sender, index, description, url);
  };
  ClickCheck();
  if (!read_only) GTEST_SKIP() << why;

  ASSERT_EQ(outcomes_.size(), 1u);
  EXPECT_THAT(outcomes_[0], HasSubstr("Permission denied: run as a user who may write to that folder."));
  EXPECT_THAT(outcomes_[0], HasSubstr(App().string() + "/Korvel7.exe"));
  EXPECT_EQ(window.StatusLine().toStdString(), outcomes_[0]);
  EXPECT_EQ(window.StatusBar1->toolTip(), window.StatusLine()) << "the whole reason on hover";
  ExpectUsableAgain(window);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_THAT(errors_[0].toStdString(), HasSubstr("Read-only file system"));
  EXPECT_THAT(errors_[0].toStdString(), HasSubstr("run as a user who may write to that folder"));
  errors_.clear();
  EXPECT_FALSE(window.form.unzip_succeeded);

  // Mended, the same window updates: the archive of the first run stays listed and counts twice.
  read_only.reset();
  window.form.UpdateEngine4.OnBeforeFileDownload = [&](TUpdateEngine& sender, int index,
                                                       const std::string& description, std::string& url) {
    window.form.UpdateEngine4BeforeFileDownload(sender, index, description, url);
  };
  ClickCheck();
  EXPECT_THAT(outcomes_.back(), "No problems. 4 updated today");
  EXPECT_EQ(ReadFileBytes(App() / "Korvel7.exe"), "7.1");
}

TEST_F(WindowFailureTest, AFullTemporaryFolderEndsTheDownloadWithItsCause) {
  std::string why;
  std::optional<TPrivateMount> small =
      TPrivateMount::Tmpfs((dir_ / "tmp").string(), 0, "size=256k,mode=0755", why);
  if (!small) GTEST_SKIP() << why;
  // Bigger than the folder, and not to be made smaller by packing.
  Serve({Archive("Big.zip", {{"Big.dat", RandomBytes(1 << 20)}}), kProgram});
  TQtMainWindow& window = MakeForm();
  ClickCheck();

  ASSERT_EQ(outcomes_.size(), 1u);
  EXPECT_THAT(outcomes_[0], HasSubstr("The disk is full: free space on it, then try again."));
  EXPECT_THAT(outcomes_[0], HasSubstr("No space left on device"));
  ExpectUsableAgain(window);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_THAT(errors_[0].toStdString(), HasSubstr("free space on it"));
  errors_.clear();
  EXPECT_FALSE(window.form.downloads_succeeded);
  EXPECT_THAT(Names(App()), IsEmpty());

  small.reset();
  ClickCheck();
  EXPECT_THAT(outcomes_.back(), "No problems. 3 updated today");
}

// Where the control file gives the files' sizes, a release that does not fit
// is refused before any of it is fetched.
TEST_F(WindowFailureTest, AReleaseThatDoesNotFitIsRefusedBeforeAnythingIsFetched) {
  std::string why;
  std::optional<TPrivateMount> small =
      TPrivateMount::Tmpfs((dir_ / "tmp").string(), 0, "size=256k,mode=0755", why);
  if (!small) GTEST_SKIP() << why;
  Serve({WithKeys(Archive("Big.zip", {{"Big.dat", RandomBytes(1 << 20)}}), "filesize=1100000\n"), kProgram});
  TQtMainWindow& window = MakeForm();
  ClickCheck();

  ASSERT_EQ(outcomes_.size(), 1u);
  EXPECT_THAT(outcomes_[0],
              testing::StartsWith("Not updated: the release needs 1.1 MB in " + (dir_ / "tmp").string()));
  EXPECT_THAT(outcomes_[0], HasSubstr("The disk is full: free space on it, then try again."));
  ExpectUsableAgain(window);
  EXPECT_EQ(Requests("/private" + ReleasePath("Big.zip")), 0);
  EXPECT_EQ(Requests("/private" + ReleasePath("Program.zip")), 0);
  EXPECT_THAT(Names(App()), IsEmpty());
  EXPECT_TRUE(errors_.empty());
  window_.reset();
  EXPECT_EQ(messages_.size(), 1u);  // the install hint: the update did not complete
}

// Each way an update ends unfinished reads as what it was, names the file that
// failed and why, leaves the bar at 0 and the install hint for the end.
TEST_F(WindowFailureTest, AnUnfinishedUpdateSaysHowItEnded) {
  FaultServer fault;
  ASSERT_TRUE(fault.Ok());
  const std::string closed = "https://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/Gone.zip";
  const std::string dated = "date=21/12/2024\ntime=10:00\n";
  nginx_->WriteDoc("texts/news.txt", "What is new");
  nginx_->WriteDoc("texts/licence.txt", "The terms");
  struct Case {
    const char* what;
    std::vector<TServedFile> files;
    std::string texts;                     // sections of the control file besides the files
    std::function<void()> answer_dialogs;  // the user's answers
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"a package on a server that is down",
       {kProgram, Elsewhere(Bytes("Gone.zip", ""), closed)},
       "",
       {},
       "download problem: Gone.zip. Cannot connect to the update server: check the network connection."},
      {"a package cut off on the way",
       {Elsewhere(Bytes("Cut.zip", ""), fault.Url("/cut/100000/5000"))},
       "",
       {},
       "download problem: 5000"},
      {"a package whose sha256 does not match",
       {WithKeys(kProgram, "sha256=" + std::string(64, '0') + "\n")},
       "",
       {},
       "file refused: Program.zip. A file was damaged in transit (its sha256 does not match): try again; if "
       "it "
       "happens again, ask the publisher."},
      {"a what's-new text refused",
       {kProgram},
       "[whatsnew]\nfile=" + nginx_->HttpsUrl("/texts/news.txt") + "\n",
       [] { DriveNextModal<TWhatsNewForm>([](TWhatsNewForm* news) { news->CancelButton->click(); }); },
       "refused: the what's-new text was not accepted"},
      {"a licence refused",
       {kProgram},
       "[eula]\nfile=" + nginx_->HttpsUrl("/texts/licence.txt") + "\n",
       [] {
         DriveNextModal<TLicenceForm>([](TLicenceForm* licence) {
           licence->NotAcceptButton->click();
           licence->OkButton->click();
         });
       },
       "refused: the licence was not accepted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    release_ = "rel" + std::to_string(++releases_);
    outcomes_.clear();
    messages_.clear();
    Serve(c.files, dated + c.texts);
    TQtMainWindow& window = MakeForm();
    if (c.answer_dialogs) c.answer_dialogs();
    ClickCheck();
    EXPECT_THAT(outcomes_, ElementsAre(c.outcome));
    ExpectUsableAgain(window);
    EXPECT_THAT(Names(App()), IsEmpty());
    window_.reset();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_THAT(messages_[0].toStdString(), HasSubstr("You may need to install from "));
  }
}

}  // namespace
