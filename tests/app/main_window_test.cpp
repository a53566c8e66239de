// The window's controls as laid out: names, places, captions, fonts and colours.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QFontDatabase>
#include <QGroupBox>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <memory>

#include "app/qt/LinkLabel.h"
#include "app/qt/MainWindow.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

// Checks the window as it stands after creation, without starting an update run. The fixture
// builds one window per test in a temporary home, and the tests read its controls by object name
// or through the window's own pointers, or grab them as pictures. Fonts differ between machines,
// so the expectations about text size depend on whether Tahoma is installed. The layout test shows
// the window first, because Qt holds back resize events for hidden widgets.
class MainWindowTest : public testing::Test {
 protected:
  MainWindowTest() : home_("HOME", dir_.path().string()), config_("XDG_CONFIG_HOME", std::nullopt) {
    window_ = std::make_unique<TQtMainWindow>();
    // Destroying a window that has not completed an update shows the install hint; without this a
    // real box would wait for an answer at the end of each test.
    window_->hooks.show_message = [](QWidget*, const QString&) {};
  }

  // Declared before home_, which takes its value from it, and before the window, which lives in
  // that home.
  TempDir dir_;
  ScopedEnv home_;
  ScopedEnv config_;
  std::unique_ptr<TQtMainWindow> window_;
};

bool TahomaInstalled() { return QFontDatabase::families().contains("Tahoma", Qt::CaseInsensitive); }

// Drawn colours may be slightly off, so each channel may differ by up to 39. For a green of 160
// that accepts 121 to 199.
bool NearColour(QRgb pixel, QColor expected) {
  const QColor c(pixel);
  return std::abs(c.red() - expected.red()) < 40 && std::abs(c.green() - expected.green()) < 40 &&
         std::abs(c.blue() - expected.blue()) < 40;
}

TEST_F(MainWindowTest, WindowHasItsCaptionClientSizeAndFont) {
  EXPECT_EQ(window_->windowTitle(), "Korvel Update");
  EXPECT_EQ(window_->size(), QSize(564, 404));
  const QFont font = window_->font();
  EXPECT_EQ(font.pixelSize(), 11);
  // Where Tahoma is missing the window has to use the system's general font, whatever that is on
  // the machine.
  const QString expected_family =
      TahomaInstalled() ? "Tahoma" : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  EXPECT_EQ(font.family(), expected_family);
}

TEST_F(MainWindowTest, ControlsHaveTheirNamesPlacesCaptionsAndFont) {
  struct Control {
    const char* name;
    const char* parent;
    QRect geometry;
    const char* caption;  // nullptr: not looked at
  } controls[] = {
      {"GroupBoxMain", "Form1", {8, 8, 248, 129}, "Download Folders && Settings"},
      {"Label3", "GroupBoxMain", {12, 16, 40, 13}, "program"},
      {"EditFolderKorvl", "GroupBoxMain", {11, 32, 200, 21}, nullptr},
      {"SpeedButtonProgs", "GroupBoxMain", {217, 32, 23, 22}, nullptr},
      {"Label4", "GroupBoxMain", {12, 69, 84, 13}, "settings and data"},
      {"EditFolderDocsKV", "GroupBoxMain", {12, 86, 199, 21}, nullptr},
      {"SpeedButtonNonProg", "GroupBoxMain", {217, 85, 23, 22}, nullptr},
      {"ButtonStart", "Form1", {262, 24, 75, 25}, "Check"},
      {"ButtonStop", "Form1", {262, 55, 75, 25}, "Stop"},
      {"Image1", "Form1", {26, 152, 193, 191}, nullptr},
      {"LinkLabel2", "Form1", {250, 217, 67, 32}, "Facebook Group"},
      {"ListBox1", "Form1", {353, 0, 211, 357}, nullptr},
      {"ProgressBar1", "Form1", {0, 357, 564, 17}, nullptr},
      {"StatusBar1", "Form1", {0, 374, 564, 30}, nullptr},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(c.name);
    // Searches the whole tree below the window, so the parent is checked separately.
    auto* w = window_->findChild<QWidget*>(c.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget()->objectName(), c.parent);
    EXPECT_EQ(w->font().pixelSize(), 11);
    EXPECT_EQ(w->font().family(), window_->font().family());
    // LinkLabel2 is a label too, but it has a fixed size and is therefore held to its exact
    // geometry in the other branch.
    if (auto* label = qobject_cast<QLabel*>(w); label && c.caption && label != window_->LinkLabel2) {
      // Labels size to their caption, which the layout's own font fills exactly.
      EXPECT_EQ(label->pos(), c.geometry.topLeft());
      // Takes the larger value in each direction. If a 40 by 13 label needed 46 by 12 in another
      // font, 46 by 13 would be expected.
      EXPECT_EQ(label->size(), c.geometry.size().expandedTo(label->sizeHint()));
      if (TahomaInstalled()) {
        EXPECT_EQ(label->size(), c.geometry.size());
      }
    } else {
      EXPECT_EQ(w->geometry(), c.geometry);
    }
    if (!c.caption) continue;
    // At most one of the casts below fits. If none does, the caption stays empty and the
    // comparison fails.
    QString caption;
    if (auto* label = qobject_cast<QLabel*>(w)) caption = label->text();
    if (auto* button = qobject_cast<QPushButton*>(w)) caption = button->text();
    if (auto* group = qobject_cast<QGroupBox*>(w)) caption = group->title();
    EXPECT_EQ(caption, c.caption);
  }
}

TEST_F(MainWindowTest, GroupCaptionShowsOneAmpersandAndNoShortcut) {
  QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(window_->GroupBoxMain);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text(QAccessible::Name), "Download Folders & Settings");
  // The title holds "&&", which Qt draws as one ampersand and does not take for a shortcut mark.
  EXPECT_TRUE(QKeySequence::mnemonic(window_->GroupBoxMain->title()).isEmpty());
}

TEST_F(MainWindowTest, AlignedControlsFollowTheWindowEdges) {
  window_->show();
  window_->resize(700, 500);
  // The sizes add up from the bottom: 500 less 30 for the status bar gives 470, less 17 for the
  // progress bar gives 453, the height of the list. Its left edge is 700 less 211, which is 489.
  EXPECT_EQ(window_->ListBox1->geometry(), QRect(489, 0, 211, 453));
  EXPECT_EQ(window_->ProgressBar1->geometry(), QRect(0, 453, 700, 17));
  EXPECT_EQ(window_->StatusBar1->geometry(), QRect(0, 470, 700, 30));
  EXPECT_EQ(window_->GroupBoxMain->geometry(), QRect(8, 8, 248, 129));
}

TEST_F(MainWindowTest, ProgressBarIsGreenOnWhiteFromZeroToHundred) {
  EXPECT_EQ(window_->ProgressBar1->minimum(), 0);
  EXPECT_EQ(window_->ProgressBar1->maximum(), 100);
  // At 50 the filled part ends in the middle, so the points at one and three quarters of the width
  // lie well inside either half.
  window_->ProgressBar1->setValue(50);
  const QImage bar = window_->ProgressBar1->grab().toImage();
  const int y = bar.height() / 2;
  EXPECT_TRUE(NearColour(bar.pixel(bar.width() / 4, y), QColor(0, 160, 0)));
  EXPECT_TRUE(NearColour(bar.pixel(bar.width() * 3 / 4, y), Qt::white));
}

TEST_F(MainWindowTest, PicturesAreLoaded) {
  const QPixmap picture = window_->Image1->pixmap();
  // This is the size of the picture itself; the label is smaller, which is why its content has to
  // be scaled.
  EXPECT_EQ(picture.size(), QSize(256, 256));
  EXPECT_TRUE(window_->Image1->hasScaledContents());
  for (QToolButton* button : {window_->SpeedButtonProgs, window_->SpeedButtonNonProg}) {
    EXPECT_FALSE(button->icon().isNull()) << button->objectName().toStdString();
    EXPECT_TRUE(button->autoRaise());
  }
}

TEST_F(MainWindowTest, ListItemsAreThirteenPixelsHigh) {
  window_->ListBox1->addItem("kv7data.zip");
  window_->ListBox1->addItem("kv7prog.zip");
  // The second row is measured, so there is a row above it as in a list in use.
  EXPECT_EQ(window_->ListBox1->visualItemRect(window_->ListBox1->item(1)).height(), 13);
}

}  // namespace
