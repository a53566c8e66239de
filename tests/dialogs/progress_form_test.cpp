#include "engine/dialogs/ProgressForm.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTest>

namespace {

TEST(ProgressForm, LayoutCaptionAndBorder) {
  TProgressForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(form.size(), QSize(300, 110));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());  // a dialog border: the user cannot resize it
  EXPECT_EQ(form.windowTitle(), "Downloading...");
  EXPECT_EQ(form.Label()->pos(), QPoint(10, 10));
  EXPECT_EQ(form.ProgressBar()->geometry().topLeft(), QPoint(10, 40));
  EXPECT_EQ(form.ProgressBar()->width(), 264);
  // No border icons: neither close, minimise nor maximise, nor a system menu.
  Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
  EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint | Qt::WindowSystemMenuHint));
  QPoint screen_centre = QGuiApplication::primaryScreen()->availableGeometry().center();
  EXPECT_LE((form.frameGeometry().center() - screen_centre).manhattanLength(), 1);
  // Fields in their declaration order: the bar is the first child, the label the second.
  ASSERT_GE(form.children().size(), 2);
  EXPECT_EQ(form.children()[0], form.ProgressBar());
  EXPECT_EQ(form.children()[1], form.Label());
}

TEST(ProgressForm, BarFollowsTheRightEdge) {
  TProgressForm form;
  form.show();
  form.setFixedSize(400, 110);
  QCoreApplication::processEvents();
  EXPECT_EQ(form.ProgressBar()->width(), 364);
  EXPECT_EQ(form.ProgressBar()->x(), 10);
}

TEST(ProgressForm, ShowsProgressAndLabel) {
  TProgressForm form;
  form.SetBar(0, 10000, 4096);
  form.SetLabelText("Downloading : a.zip");
  EXPECT_EQ(form.ProgressBar()->minimum(), 0);
  EXPECT_EQ(form.ProgressBar()->maximum(), 10000);
  EXPECT_EQ(form.ProgressBar()->value(), 4096);
  EXPECT_EQ(form.Label()->text(), "Downloading : a.zip");
  EXPECT_GE(form.Label()->width(), form.Label()->sizeHint().width());  // the label grows with its text
  form.SetBar(0, 0, 0);                                                // no announced size
  EXPECT_EQ(form.ProgressBar()->maximum(), 0);
}

}  // namespace
