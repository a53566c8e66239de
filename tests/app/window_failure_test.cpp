// Runs that a failing step ends, with the real window against nginx: the
// window is usable again, says what failed and why, prints the outcome, and a
// second run after the fault is mended updates.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <optional>
#include <random>
#include <string>

#include "tests/app/PrivateMount.h"
#include "tests/app/WindowRunFixture.h"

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
  // What the window shows once a run has ended, whichever way.
  void ExpectUsableAgain(TForm1& form) {
    EXPECT_TRUE(form.ButtonStart->isEnabled());
    EXPECT_TRUE(form.ButtonStop->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(form.ProgressBar1->value(), 0);
  }
};

const TServedFile kProgram = Archive("Program.zip", {{"Korvel7.exe", "7.1"}, {"Tools.dll", "library"}});

TEST_F(WindowFailureTest, AProgramFolderThatRefusesWritesEndsTheRunWithItsCause) {
  Serve({kProgram});
  std::string why;
  std::optional<TPrivateMount> read_only = TPrivateMount::Tmpfs(App().string(), MS_RDONLY, "size=64k", why);
  if (!read_only) GTEST_SKIP() << why;
  TForm1& form = MakeForm();
  ClickCheck();

  ASSERT_EQ(outcomes_.size(), 1u);
  EXPECT_THAT(outcomes_[0], HasSubstr("Permission denied: run as a user who may write to that folder."));
  EXPECT_THAT(outcomes_[0], HasSubstr(App().string() + "/Korvel7.exe"));
  EXPECT_EQ(form.StatusLine().toStdString(), outcomes_[0]);
  ExpectUsableAgain(form);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_THAT(errors_[0].toStdString(), HasSubstr("Read-only file system"));
  EXPECT_THAT(errors_[0].toStdString(), HasSubstr("run as a user who may write to that folder"));
  errors_.clear();
  EXPECT_FALSE(form.unzip_succeeded);

  // Mended, the same window updates: the archive of the first run stays listed and counts twice.
  read_only.reset();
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
  TForm1& form = MakeForm();
  ClickCheck();

  ASSERT_EQ(outcomes_.size(), 1u);
  EXPECT_THAT(outcomes_[0], HasSubstr("The disk is full: free space on it, then try again."));
  EXPECT_THAT(outcomes_[0], HasSubstr("No space left on device"));
  ExpectUsableAgain(form);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_THAT(errors_[0].toStdString(), HasSubstr("free space on it"));
  errors_.clear();
  EXPECT_FALSE(form.downloads_succeeded);
  EXPECT_THAT(Names(App()), IsEmpty());

  small.reset();
  ClickCheck();
  EXPECT_THAT(outcomes_.back(), "No problems. 3 updated today");
}

}  // namespace
