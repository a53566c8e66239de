// The real folder dialog, driven as a user would: through its name field.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>

#include "app/qt/MainWindow.h"
#include "suite/folder_browsing.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

// Types `text` into the dialog's name field and confirms with Return; empty: confirms at once.
void TypeAndConfirm(QFileDialog* dialog, const QString& text) {
  // Found by the object name Qt gives the field in its own widget dialog; a native dialog would
  // have no such child.
  auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(edit, nullptr);
  if (!text.isEmpty()) edit->setText(text);
  QTest::keyClick(edit, Qt::Key_Return);
}

// Each case starts from the same folder and differs only in what is typed. A typed ".../chosen
// folder/" must come back as ".../chosen folder", while "/" must stay "/", since stripping it
// would leave an empty path.
TEST(BrowseForFolder, ReturnsTheFolderConfirmedInTheDialog) {
  TempDir dir;
  fs::create_directories(dir / "start here");
  fs::create_directories(dir / "chosen folder");
  const QString start = Q(dir / "start here");
  struct Case {
    const char* what;
    QString typed;
    QString expected;
  } cases[] = {
      {"typed folder", Q(dir / "chosen folder"), Q(dir / "chosen folder")},
      {"typed with a trailing delimiter", Q(dir / "chosen folder") + "/", Q(dir / "chosen folder")},
      {"the root keeps its delimiter", "/", "/"},
      {"confirmed as opened", "", start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QString opened_on;
    // Armed before the call, because BrowseForFolder does not return until the dialog closes; the
    // timer fires inside the dialog's own event loop. The captured locals are still alive then.
    DriveNextModal<QFileDialog>([&](QFileDialog* dialog) {
      opened_on = dialog->directory().absolutePath();
      TypeAndConfirm(dialog, c.typed);
    });
    QString folder = start;
    EXPECT_TRUE(BrowseForFolder(nullptr, folder, QString()));
    EXPECT_EQ(opened_on, start);
    EXPECT_EQ(folder, c.expected);
  }
}

TEST(BrowseForFolder, CancelLeavesTheFolderAsItWas) {
  TempDir dir;
  DriveNextModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
  QString folder = Q(dir.path());
  EXPECT_FALSE(BrowseForFolder(nullptr, folder, QString()));
  EXPECT_EQ(folder, Q(dir.path()));
}

// Neither "gone" nor its child "away" is created, so the start path has no existing folder to open
// on. Where the dialog opens instead is left unchecked; only the typed choice counts.
TEST(BrowseForFolder, FolderThatDoesNotExistStillLetsTheUserChoose) {
  TempDir dir;
  fs::create_directories(dir / "real");
  DriveNextModal<QFileDialog>([&](QFileDialog* dialog) { TypeAndConfirm(dialog, Q(dir / "real")); });
  QString folder = Q(dir / "gone" / "away");
  EXPECT_TRUE(BrowseForFolder(nullptr, folder, QString()));
  EXPECT_EQ(folder, Q(dir / "real"));
}

// The whole path of a folder button with nothing replaced: dialog, fields, message box.
TEST(FolderButton, RealDialogAndMessageBox) {
  TempDir home;
  // Declared before the window, so HOME is restored only after the window is destroyed.
  ScopedEnv home_env("HOME", home.path().string());
  fs::create_directories(home / "Korvel Tools");
  const QString chosen = Q(home / "Korvel Tools");

  TQtMainWindow window;
  window.show();
  // Gives the dialog a known start, so that opened_on shows whether the button passes on the
  // field's text.
  window.EditFolderKorvl->setText(Q(home.path()));
  QString opened_on;
  QString message;
  DriveNextModal<QFileDialog>([&](QFileDialog* dialog) {
    opened_on = dialog->directory().absolutePath();
    TypeAndConfirm(dialog, chosen);
  });
  // Both drivers tick from now on, but each acts only on its own widget type, so this one waits
  // while the folder dialog is up. Its limit of about ten seconds therefore spans both dialogs.
  DriveNextModal<QMessageBox>([&](QMessageBox* box) {
    message = box->text();
    box->button(QMessageBox::Ok)->click();
  });
  // Returns only after both modals have been answered, so the checks below see the final state.
  QTest::mouseClick(window.SpeedButtonProgs, Qt::LeftButton);

  EXPECT_EQ(opened_on, Q(home.path()));
  EXPECT_EQ(window.EditFolderKorvl->text(), chosen);
  // The form keeps the folder with a trailing "/", while the field and the message show it without
  // one.
  EXPECT_EQ(window.form.app_folder, chosen.toStdString() + "/");
  EXPECT_EQ(message, chosen);
  // Replaced only after the checks, since the message box above has to be the real one.
  window.hooks.show_message = [](QWidget*, const QString&) {};  // no install hint at the end
}

}  // namespace
