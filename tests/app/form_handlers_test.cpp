// The window's own handlers: creation, the two folder buttons, destruction,
// the link label and errors that escape a handler.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/qt/LinkLabel.h"
#include "app/qt/MainWindow.h"
#include "app/qt/TopLevelErrorReport.h"
#include "platform/ProcessInfo.h"
#include "suite/ProgramSettings.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// A window in a home of its own whose boxes and errors are recorded, not shown.
class FormTest : public testing::Test {
 protected:
  // The display is set before a window exists, so that errors thrown while one is being created
  // also land in errors_. The lambda holds this fixture's address, so the destructor has to take
  // it out again.
  FormTest() : home_("HOME", dir_.path().string()), config_("XDG_CONFIG_HOME", std::nullopt) {
    SetTopLevelErrorDisplay([this](const QString& message) { errors_.push_back(message); });
  }
  // Every error a test expects it takes out of errors_; any other is a fault.
  void TearDown() override {
    // The window goes before the check, so that an error raised by its destruction handler is
    // counted too.
    window_.reset();
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty vector.
    EXPECT_TRUE(errors_.empty()) << errors_.front().toStdString();
  }
  // An empty function brings back the default message box, and the next test is not left with a
  // lambda pointing at a dead fixture.
  ~FormTest() override { SetTopLevelErrorDisplay({}); }

  // Gives a fresh window whose messages go to messages_. A window from an earlier call is
  // destroyed during the assignment, after the new one has been built, and its install hint may
  // then arrive in messages_. The returned reference is good until the next call or until window_
  // is reset.
  TQtMainWindow& MakeForm() {
    window_ = std::make_unique<TQtMainWindow>();
    window_->hooks.show_message = [this](QWidget*, const QString& text) { messages_.push_back(text); };
    return *window_;
  }

  // Takes a whole "name=value" line. The window reads the file while it is created, so this has to
  // come before MakeForm.
  void WriteSettingsFile(const std::string& folder_line) {
    dir_.Write("Documents/korvl7/settings_folder.txt", "[Settings]\n" + folder_line + "\n");
  }

  // The order of the members matters: home_ takes its value from dir_, and in destruction the
  // variables are restored before the folder is removed.
  TempDir dir_;
  ScopedEnv home_;
  ScopedEnv config_;
  std::vector<QString> errors_;
  std::vector<QString> messages_;
  // Declared last and so destroyed first, while the vectors that its hooks write to still exist.
  std::unique_ptr<TQtMainWindow> window_;
};

TEST_F(FormTest, CreationFillsTheFoldersFromTheSettingsFile) {
  WriteSettingsFile("folder=/srv/korvel data");
  TQtMainWindow& window = MakeForm();
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(window.form.app_folder, OwnExecutableFolder());
  EXPECT_EQ(window.form.app_folder.back(), '/');
  EXPECT_EQ(window.form.docs_folder, "/srv/korvel data");  // taken as it comes: no delimiter added
  EXPECT_EQ(window.EditFolderKorvl->text().toStdString(), window.form.app_folder);
  EXPECT_EQ(window.EditFolderDocsKV->text(), "/srv/korvel data");
  // Both flags start as false, so closing a window that never ran leads to the install hint and
  // not to a program start.
  EXPECT_FALSE(window.form.downloads_succeeded);
  EXPECT_FALSE(window.form.unzip_succeeded);
  // Creation that reaches its end leaves the bar at 0. When it stops at the data folder the bar
  // stays at 50, as the test without a home shows.
  EXPECT_EQ(window.ProgressBar1->value(), 0);
}

TEST_F(FormTest, WithoutSettingsFileTheDataFolderIsEmpty) {
  TQtMainWindow& window = MakeForm();
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(window.form.docs_folder, "");
  EXPECT_EQ(window.EditFolderDocsKV->text(), "");
  EXPECT_EQ(window.ProgressBar1->value(), 0);
}

TEST_F(FormTest, MissingDocumentsFolderIsReportedAndStopsCreationAtTheDataFolder) {
  // Hides the fixture's HOME until the end of this test. It must be in place before MakeForm,
  // because the folder is looked up during creation.
  ScopedEnv no_home("HOME", std::nullopt);
  // Capturing starts before the window is made, since the error is printed from within its
  // creation. The same text has to reach both standard error and the display.
  testing::internal::CaptureStderr();
  TQtMainWindow& window = MakeForm();
  const std::string printed = testing::internal::GetCapturedStderr();

  // An assertion and not an expectation, because the next lines read element 0.
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "Couldn't find My Documents folder location.");
  EXPECT_NE(printed.find("Couldn't find My Documents folder location."), std::string::npos);
  EXPECT_EQ(window.form.app_folder, OwnExecutableFolder());  // the step before went through
  EXPECT_EQ(window.form.docs_folder, "");
  // The program folder is already known here, yet its edit is empty: the edits are filled after
  // the step that failed.
  EXPECT_EQ(window.EditFolderKorvl->text(), "");
  EXPECT_EQ(window.EditFolderDocsKV->text(), "");
  EXPECT_EQ(window.ProgressBar1->value(), 50);
  window.show();  // the window is still usable
  EXPECT_TRUE(window.isVisible());
  // The expected error is taken out, or TearDown would count it as a fault.
  errors_.clear();
}

// A folder dialog that records what it was given and answers from a script.
struct ScriptedDialog {
  ScriptedDialog(bool confirm, QString answer = {}) : confirm(confirm), answer(std::move(answer)) {}

  bool confirm;
  QString answer;
  // Gets one entry for each time the dialog is opened, so its size also tells how often that
  // happened.
  std::vector<QString> started_from;

  // The folder argument works both ways: on entry it holds where the dialog starts, and it is
  // overwritten only on confirmation. The lambda keeps a pointer to this object, so the object
  // must live as long as the hook can be called.
  auto Hook() {
    return [this](QWidget*, QString& folder, const QString& title) {
      EXPECT_TRUE(title.isEmpty());
      started_from.push_back(folder);
      if (confirm) folder = answer;
      return confirm;
    };
  }
};

// Each case clicks one button and checks both pairs. With "/home/user/korvl7" as answer the edit
// shows just that, while the field becomes "/home/user/korvl7/"; "/" already ends in a delimiter
// and stays as it is.
TEST_F(FormTest, FolderButtonsSetTheirOwnPair) {
  struct Case {
    const char* what;
    bool data_button;
    QString answer;
    std::string field;  // what the pair's field becomes
  } cases[] = {
      {"program folder", false, "/opt/korvel 7", "/opt/korvel 7/"},
      {"data folder", true, "/home/user/korvl7", "/home/user/korvl7/"},
      {"root keeps its one delimiter", true, "/", "/"},
      {"a folder that already ends in one", false, "/opt/k/", "/opt/k/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSettingsFile("folder=/initial/data");
    TQtMainWindow& window = MakeForm();
    messages_.clear();  // the install hint of the window before
    // Kept from before the click, as the expected start of the program dialog and as the value
    // that the data button must leave alone.
    const std::string app_before = window.form.app_folder;
    ScriptedDialog dialog{true, c.answer};
    window.hooks.browse_for_folder = dialog.Hook();
    QLineEdit* edit = c.data_button ? window.EditFolderDocsKV : window.EditFolderKorvl;
    QLineEdit* other = c.data_button ? window.EditFolderKorvl : window.EditFolderDocsKV;
    const QString other_text = other->text();

    QTest::mouseClick(c.data_button ? window.SpeedButtonNonProg : window.SpeedButtonProgs, Qt::LeftButton);

    ASSERT_EQ(dialog.started_from.size(), 1u);
    // On a new window edit and field hold the same folder, so this does not tell which of them the
    // dialog starts from. The next test does, by typing into the edit.
    EXPECT_EQ(dialog.started_from[0], c.data_button ? "/initial/data" : QString::fromStdString(app_before));
    EXPECT_EQ(edit->text(), c.answer);
    EXPECT_EQ(other->text(), other_text);
    EXPECT_EQ(c.data_button ? window.form.docs_folder : window.form.app_folder, c.field);
    // The field of the other pair must be what it was before the click.
    EXPECT_EQ(c.data_button ? window.form.app_folder : window.form.docs_folder,
              c.data_button ? app_before : "/initial/data");
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], c.answer);  // as the dialog gave it, without the added delimiter
  }
}

TEST_F(FormTest, TypedTextOnlyStartsTheDialogAndCancelChangesNothing) {
  TQtMainWindow& window = MakeForm();
  const std::string app_before = window.form.app_folder;
  ScriptedDialog dialog{false};
  window.hooks.browse_for_folder = dialog.Hook();
  // Typing changes the edit but not form.app_folder, so from here on the two differ and the start
  // folder shows which one is used.
  window.EditFolderKorvl->setText("/typed/by/hand");

  QTest::mouseClick(window.SpeedButtonProgs, Qt::LeftButton);

  ASSERT_EQ(dialog.started_from.size(), 1u);
  EXPECT_EQ(dialog.started_from[0], "/typed/by/hand");
  EXPECT_EQ(window.EditFolderKorvl->text(), "/typed/by/hand");
  EXPECT_EQ(window.form.app_folder, app_before);
  // The message with the chosen folder belongs to a confirmed dialog; after a cancel there is
  // none.
  EXPECT_TRUE(messages_.empty());
}

TEST_F(FormTest, AnySenderButTheDataButtonWorksOnTheProgramPair) {
  TQtMainWindow& window = MakeForm();
  ScriptedDialog dialog{true, "/elsewhere"};
  window.hooks.browse_for_folder = dialog.Hook();
  // The handler is called directly, because a click could not hand it a sender such as None.
  window.form.SpeedButtonProgsClick(TControl::None);
  EXPECT_EQ(window.form.app_folder, "/elsewhere/");
  window.form.SpeedButtonProgsClick(TControl::ButtonStart);
  EXPECT_EQ(window.form.app_folder, "/elsewhere/");
  EXPECT_EQ(window.form.docs_folder, "");
  // The second call gives the same folder as the first, so the field alone could not show that it
  // did anything; the count of two dialogs does.
  EXPECT_EQ(dialog.started_from.size(), 2u);
}

TEST_F(FormTest, DestroyAfterAFullySuccessfulRunStartsTheMainProgram) {
  TempDir install;
  const fs::path marker = install / "started.txt";
  // A shell script stands in for the main program and records its working folder. It writes to a
  // .tmp name and renames that, so the marker appears only once its content is complete and the
  // wait below cannot read half a line.
  const fs::path program =
      install.Write("Korvel7.exe", "#!/bin/sh\npwd > \"" + marker.string() + ".tmp\"\nmv \"" +
                                       marker.string() + ".tmp\" \"" + marker.string() + "\"\n");
  // Without the execute permission the script could not be started as a program.
  fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);

  TQtMainWindow& window = MakeForm();
  window.form.app_folder = install.path().string() + "/";
  window.form.downloads_succeeded = true;
  window.form.unzip_succeeded = true;
  // The program is started by the window's destruction, so this line is the action under test.
  window_.reset();

  // The script runs in a process of its own. It is given up to 200 times 50 ms, which is 10
  // seconds, and the wait ends as soon as the marker is there.
  for (int i = 0; i < 200 && !fs::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The program has to be started with its own folder as working folder. The path is made
  // canonical because the temporary folder may be reached through a link.
  EXPECT_EQ(ReadFileBytes(marker), fs::canonical(install.path()).string() + "\n");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(FormTest, DestroyAfterAnyOtherRunShowsTheInstallHint) {
  struct Case {
    bool downloads;
    // The three combinations in which at least one step failed; the fourth, with both true, is the
    // test above.
    bool unzip;
  } cases[] = {{false, false}, {true, false}, {false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "downloads " << c.downloads << ", unzip " << c.unzip);
    TQtMainWindow& window = MakeForm();
    // Drops the hint left by the case before, so that exactly one message is expected below.
    messages_.clear();
    int starts = 0;
    // This hook sits on the form, not on the window like show_message. It counts starts, so that a
    // wrong decision shows as a number and launches nothing.
    window.form.hooks.start_program = [&](const std::string&, const std::string&, const std::string&) {
      ++starts;
      return true;
    };
    window.form.downloads_succeeded = c.downloads;
    window.form.unzip_succeeded = c.unzip;
    window_.reset();
    EXPECT_EQ(starts, 0);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].toStdString(),
              "You may need to install from " + ProgramSettings().download_page_url);
  }
}

TEST_F(FormTest, InstallHintIsARealMessageBox) {
  TQtMainWindow& window = MakeForm();
  // Puts the desktop's own hook back in place of the recorder that MakeForm installed, which is
  // why messages_ stays empty at the end.
  window.hooks.show_message = DesktopHooks().show_message;
  QString shown;
  // Has to be arranged before the window is destroyed, because the box then waits for its Ok
  // button and the test cannot act from outside.
  DriveNextModal<QMessageBox>([&](QMessageBox* box) {
    shown = box->text();
    box->button(QMessageBox::Ok)->click();
  });
  window_.reset();
  EXPECT_EQ(shown.toStdString(), "You may need to install from " + ProgramSettings().download_page_url);
  EXPECT_TRUE(messages_.empty());
  EXPECT_TRUE(errors_.empty());
}

TEST_F(FormTest, LinkLabelOpensItsAddressOnALeftClickOnly) {
  TQtMainWindow& window = MakeForm();
  std::vector<QUrl> opened;
  // Replaces the opening of the address, so that no browser is started.
  window.LinkLabel2->open_url = [&](const QUrl& url) { opened.push_back(url); };
  // The tool tip and the click use two different settings: hint_url is shown, group_link_url is
  // opened.
  EXPECT_EQ(window.LinkLabel2->toolTip().toStdString(), ProgramSettings().hint_url);

  // The right click comes first, while the list is still empty, so that anything it opened would
  // be seen.
  QTest::mouseClick(window.LinkLabel2, Qt::RightButton);
  EXPECT_TRUE(opened.empty());
  QTest::mouseClick(window.LinkLabel2, Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].toString().toStdString(), ProgramSettings().group_link_url);
}

// Counts the pixels of a colour in a part of the window as drawn.
int CountNear(const QImage& image, QColor colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Smoothed text mixes its colour with the background, so a pixel counts when each channel is
      // less than 30 away. For purple, whose red is 128, reds from 99 to 157 pass.
      if (std::abs(c.red() - colour.red()) < 30 && std::abs(c.green() - colour.green()) < 30 &&
          std::abs(c.blue() - colour.blue()) < 30)
        ++n;
    }
  return n;
}

TEST_F(FormTest, LinkLabelIsTransparentAndTurnsPurpleOnWhiteUnderTheMouse) {
  TQtMainWindow& window = MakeForm();
  window.show();
  // The label lies directly on the window, so its geometry can be used as an area of the window.
  // Grabbing the window and not the label is what lets the background show through.
  const QRect area = window.LinkLabel2->geometry();
  const QColor face = window.palette().color(QPalette::Button);
  const QColor purple(0x80, 0x00, 0x80);

  const QImage idle = window.grab(area).toImage();
  EXPECT_EQ(idle.pixelColor(area.width() - 1, area.height() - 1), face);  // window shows through
  EXPECT_EQ(CountNear(idle, purple), 0);
  EXPECT_GT(CountNear(idle, Qt::blue), 0);

  // The event is made by hand because no real pointer moves here. sendEvent delivers it before
  // returning, so the next grab already shows the new colours.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), window.LinkLabel2->mapToGlobal(QPointF(5, 5)));
  QApplication::sendEvent(window.LinkLabel2, &enter);
  const QImage hovered = window.grab(area).toImage();
  EXPECT_EQ(hovered.pixelColor(area.width() - 1, area.height() - 1), QColor(Qt::white));
  EXPECT_GT(CountNear(hovered, purple), 0);

  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(window.LinkLabel2, &leave);
  // Compares the whole picture with the first one, so nothing of the hover state may remain.
  EXPECT_EQ(window.grab(area).toImage(), idle);
}

TEST_F(FormTest, ErrorInAHandlerEndsThatHandlerOnlyAndIsReported) {
  TQtMainWindow& window = MakeForm();
  const std::string app_before = window.form.app_folder;
  // Throws from inside a click handler. The exception has to be caught before it gets back into
  // Qt's event delivery, which does not support exceptions passing through it.
  window.hooks.browse_for_folder = [](QWidget*, QString&, const QString&) -> bool {
    throw std::runtime_error("The folder dialog could not be shown.");
  };
  testing::internal::CaptureStderr();
  QTest::mouseClick(window.SpeedButtonProgs, Qt::LeftButton);
  const std::string printed = testing::internal::GetCapturedStderr();

  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "The folder dialog could not be shown.");
  EXPECT_NE(printed.find("The folder dialog could not be shown."), std::string::npos);
  EXPECT_EQ(window.form.app_folder, app_before);
  EXPECT_TRUE(messages_.empty());

  // The window goes on working.
  ScriptedDialog dialog{true, "/after/the/error"};
  window.hooks.browse_for_folder = dialog.Hook();
  QTest::mouseClick(window.SpeedButtonProgs, Qt::LeftButton);
  EXPECT_EQ(window.form.app_folder, "/after/the/error/");
  errors_.clear();
}

TEST_F(FormTest, UnzipArchiveInstallsIntoTheWindowsFoldersAndKeepsTheWindowResponsive) {
  if (!HaveProgram("zip")) GTEST_SKIP() << "zip is not installed";
  TempDir work;
  work.Write("pkg/tool.dll", "program part");
  work.Write("pkg/notes.txt", "data part");
  work.Write("pkg/kv7occasional.dll", "never installed");
  const fs::path archive = work / "kv7package.zip";
  // The option -j drops the "pkg/" part, so the archive holds bare file names. Its relative paths
  // need the work folder as the current one.
  ASSERT_EQ(RunCommand({"zip", "-q", "-j", archive.string(), "pkg/tool.dll", "pkg/notes.txt",
                        "pkg/kv7occasional.dll"},
                       work.path().string())
                .exit_code,
            0);
  fs::create_directories(work / "app");
  fs::create_directories(work / "docs");

  TQtMainWindow& window = MakeForm();
  window.form.app_folder = (work / "app").string() + "/";
  window.form.docs_folder = (work / "docs").string() + "/";
  // OccasionalDllName is shared by the whole program, so its value is kept and put back right
  // after the call.
  const std::string saved_name = OccasionalDllName;
  OccasionalDllName = "kv7occasional.dll";
  bool pumped = false;
  // A timer of 0 ms fires only when events are processed. Nothing else between here and the check
  // does so, so pumped becomes true only if UnzipArchive itself lets the event loop run.
  QTimer::singleShot(0, [&] { pumped = true; });

  // The archive holds three files and one of them bears the occasional name, which leaves 2
  // installed.
  EXPECT_EQ(window.form.UnzipArchive(archive.string()), 2);
  OccasionalDllName = saved_name;

  EXPECT_EQ(ReadFileBytes(work / "app" / "tool.dll"), "program part");
  EXPECT_EQ(ReadFileBytes(work / "docs" / "notes.txt"), "data part");
  EXPECT_FALSE(fs::exists(work / "app" / "kv7occasional.dll"));
  EXPECT_TRUE(pumped);
}

TEST(TopLevelErrorReport, ShowsAMessageBoxByDefault) {
  // This test has no fixture, so it chooses the default display itself and does not depend on what
  // ran before.
  SetTopLevelErrorDisplay({});
  QString shown;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // Set up before the error is thrown, since the box has to be answered while RunReportingErrors
  // is still showing it.
  DriveNextModal<QMessageBox>([&](QMessageBox* box) {
    shown = box->text();
    icon = box->icon();
    box->button(QMessageBox::Ok)->click();
  });
  testing::internal::CaptureStderr();
  RunReportingErrors([] { throw std::runtime_error("Disk full."); });
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Disk full.\n"), std::string::npos);
  EXPECT_EQ(shown, "Disk full.");
  EXPECT_EQ(icon, QMessageBox::Critical);
}

}  // namespace
