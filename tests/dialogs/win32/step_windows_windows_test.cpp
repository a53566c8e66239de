// The progress and animation windows on Windows: shown, fed and gone as the
// engine drives them, with no border icons.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/dialogs/win32/StepWindows.h"
#include "engine/dialogs/win32/Win32EngineUI.h"
#include "tests/support/windows/WindowDriver.h"

namespace wd = window_driver;

namespace {

// These windows do not block, so the test's own thread creates them, feeds them and reads them
// back with no driver thread. Each window is tied to the object the UI hands out: destroying that
// object destroys the window, which the tests check through the handle they kept. Since the calls
// have finished by the time a window is looked up, the searches use a wait of zero, which also
// keeps the check for a hidden window quick.
constexpr wd::Wait kNoWait{0};

// Without WS_SYSMENU a title bar has no close, minimise or maximise button, so this one style bit
// covers them all.
bool HasBorderIcons(HWND w) { return (GetWindowLongW(w, GWL_STYLE) & WS_SYSMENU) != 0; }

// Measures the whole window with its title bar and borders, not the client area.
SIZE FrameSize(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return {r.right - r.left, r.bottom - r.top};
}

TEST(Win32ProgressWindow, IsHiddenUntilShownAndShowsTheLatestLabelAndBar) {
  TWin32EngineUI ui;
  auto progress = ui.CreateProgressWindow();
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(wd::FindTopLevel("Downloading...", "#32770", kNoWait), nullptr);

  progress->Show();
  HWND window = wd::FindTopLevel("Downloading...", "#32770", kNoWait);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(FrameSize(window).cx, 300);
  EXPECT_EQ(FrameSize(window).cy, 110);
  EXPECT_TRUE(wd::IsCentredOnScreen(window));
  EXPECT_FALSE(HasBorderIcons(window));
  HWND label = wd::ChildById(window, idProgressLabel), bar = wd::ChildById(window, idProgressBar);
  EXPECT_EQ(wd::PlaceIn(window, label).left, 10);
  EXPECT_EQ(wd::PlaceIn(window, label).top, 10);
  const RECT bar_place = wd::PlaceIn(window, bar);
  EXPECT_EQ(bar_place.left, 10);
  EXPECT_EQ(bar_place.top, 40);
  EXPECT_EQ(bar_place.right - bar_place.left, 264);

  progress->SetLabel("Downloading : Korvel7.zip");
  progress->SetBar(0, 5000000, 1250000);
  progress->SetCaption("Downloading...");
  EXPECT_EQ(wd::Text(label), "Downloading : Korvel7.zip");
  // Past 16 bits, as file sizes are.
  EXPECT_EQ(wd::ProgressPosition(bar), 1250000);
  // With FALSE, PBM_GETRANGE gives the upper limit; TRUE would give the lower one. The position
  // above is a quarter of it.
  EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 5000000);

  // Hiding keeps the window alive. Only the reset below destroys it, so visibility has to be
  // checked in between.
  progress->Hide();
  EXPECT_FALSE(wd::IsVisible(window));
  progress.reset();
  EXPECT_FALSE(IsWindow(window));
}

TEST(Win32AnimationWindow, ShowsItsCaptionAndMessageBelowTheAnimationWhileItLives) {
  TWin32EngineUI ui;
  // Declared outside the block so that the handle can still be tested after the animation object
  // is gone.
  HWND window = nullptr;
  {
    auto animation = ui.ShowAnimation("Patching", "Please wait while the patch is applied.");
    ASSERT_NE(animation, nullptr);
    window = wd::FindTopLevel("Patching", "#32770", kNoWait);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FrameSize(window).cx, 300);
    EXPECT_EQ(FrameSize(window).cy, 170);
    EXPECT_TRUE(wd::IsCentredOnScreen(window));
    EXPECT_FALSE(HasBorderIcons(window));
    HWND message = wd::ChildById(window, idAnimationMessage);
    EXPECT_EQ(wd::Text(message), "Please wait while the patch is applied.");
    EXPECT_EQ(wd::PlaceIn(window, message).left, 10);
    // Where the system has no such animation, the window goes without it.
    int below = 10;
    if (HWND picture = wd::ChildById(window, idAnimation)) {
      const RECT place = wd::PlaceIn(window, picture);
      EXPECT_EQ(place.left, 10);
      EXPECT_EQ(place.top, 10);
      // The height comes from the system's animation, so no fixed number is expected.
      EXPECT_GT(place.bottom, place.top);
      // The message follows 8 below the animation: one that ends at 70 puts it at 78. Without an
      // animation it moves up to 10.
      below = place.bottom + 8;
    }
    EXPECT_EQ(wd::PlaceIn(window, message).top, below);
  }
  EXPECT_FALSE(IsWindow(window));
}

}  // namespace
