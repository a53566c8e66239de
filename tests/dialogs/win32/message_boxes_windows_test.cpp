// The engine's message boxes on Windows, read and answered through the
// Win32 API as a person would: title, text, buttons, icon, answer.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/dialogs/win32/Win32EngineUI.h"
#include "tests/dialogs/win32/DialogDriving.h"
#include "tests/support/windows/WindowDriver.h"

namespace wd = window_driver;

namespace {

// A message box blocks the thread that opens it, so each test lets a driver thread find the box by
// its title, look at it and answer it. ReadBox fills a TSeenBox while the box is open, and the
// test compares it after Join. The table test runs one box per case, and the other test looks at a
// second window of the same thread before and after the answer.
struct TSeenBox {
  std::string text;
  std::vector<int> buttons;
  HICON icon = nullptr;
  bool owner_disabled = false;
};

// The box's message and its icon are its static controls.
void ReadBox(HWND box, TSeenBox& seen) {
  // Static controls without text are passed over, so they cannot wipe out a message already found.
  for (HWND s : wd::ChildrenOfClass(box, "Static")) {
    if (GetWindowLongW(s, GWL_STYLE) & SS_ICON)
      seen.icon = reinterpret_cast<HICON>(SendMessageW(s, STM_GETICON, 0, 0));
    else if (!wd::Text(s).empty())
      seen.text = wd::Text(s);
  }
  // Buttons are recorded in the order of this list, not by their place on the screen, so a
  // question box gives {IDYES, IDNO}. Hidden buttons do not count.
  for (int id : {IDOK, IDCANCEL, IDYES, IDNO})
    if (HWND b = wd::ChildById(box, id); b && wd::IsVisible(b)) seen.buttons.push_back(id);
}

TEST(Win32MessageBoxes, EachKindShowsItsTextIconAndButtonsAndGivesItsAnswer) {
  TWin32EngineUI ui("Korvel Update");
  bool answer = false;
  struct Case {
    const char* what;
    // Calls that only inform have no answer of their own. Their lambdas give true after the call,
    // which shows no more than that the box came back.
    std::function<bool()> call;
    std::vector<int> buttons;
    LPCWSTR icon;
    std::function<void(HWND)> act;
    bool answer;
  };
  // The texts break their line with CR, CR LF or LF, and all cases share one expected text with CR
  // LF.
  const Case cases[] = {
      {"information",
       [&] { return ui.ShowInformation("Line one\rLine two"), true; },
       {IDOK},
       IDI_INFORMATION,
       [](HWND b) { wd::PressEnter(b); },
       true},
      {"question as information, Yes",
       [&] { return ui.AskYesNo("Line one\rLine two", qsInformation); },
       {IDYES, IDNO},
       IDI_INFORMATION,
       [](HWND b) { wd::Click(wd::ChildById(b, IDYES)); },
       true},
      {"confirmation, No",
       [&] { return ui.AskYesNo("Line one\r\nLine two", qsConfirmation); },
       {IDYES, IDNO},
       IDI_QUESTION,
       [](HWND b) { wd::Click(wd::ChildById(b, IDNO)); },
       false},
      {"confirmation, Enter takes Yes",
       [&] { return ui.AskYesNo("Line one\nLine two", qsConfirmation); },
       {IDYES, IDNO},
       IDI_QUESTION,
       [](HWND b) { wd::PressEnter(b); },
       true},
      {"error, Escape",
       [&] { return ui.ShowError("Line one\rLine two"), true; },
       {IDOK},
       IDI_ERROR,
       [](HWND b) { wd::PressEscape(b); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSeenBox seen;
    // Capturing c and seen by reference is sound because the driver is joined before this round of
    // the loop ends.
    TDialogDriver driver([&] {
      HWND box = wd::FindTopLevel("Korvel Update", "#32770");
      if (!box) return false;
      ReadBox(box, seen);
      c.act(box);
      return wd::WaitUntilGone(box);
    });
    answer = c.call();
    driver.Join();
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(seen.text, "Line one\r\nLine two");
    EXPECT_EQ(seen.buttons, c.buttons);
    // LoadIconW without an instance gives the shared handle of a system icon, so comparing handles
    // is enough and nothing has to be destroyed.
    EXPECT_EQ(seen.icon, LoadIconW(nullptr, c.icon));
  }
}

// While a box waits for its answer, the thread's other windows take no input.
TEST(Win32MessageBoxes, ABoxHoldsTheThreadsOtherWindowsUntilItIsAnswered) {
  // Made on the test's own thread, which is also the one that shows the box. The system's STATIC
  // class saves registering a window class.
  HWND other = CreateWindowW(L"STATIC", L"main window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                             nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  TWin32EngineUI ui;  // titled by the program's name
  bool held = false;
  TDialogDriver driver([&] {
    // The title follows the name of the test program, so renaming the program means changing this
    // text too.
    HWND box = wd::FindTopLevel("message_boxes_windows_test", "#32770");
    if (!box) return false;
    // Has to be read before the click, because the window takes input again once the box is
    // answered.
    held = !wd::IsEnabled(other);
    wd::Click(wd::ChildById(box, IDOK));
    return wd::WaitUntilGone(box);
  });
  ui.ShowInformation("Wait");
  driver.Join();
  EXPECT_TRUE(held);
  EXPECT_TRUE(wd::IsEnabled(other));
  DestroyWindow(other);
}

}  // namespace
