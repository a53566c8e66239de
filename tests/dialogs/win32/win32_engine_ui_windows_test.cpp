// The hand-over of the Win32 windows: tasks posted from any thread run on the
// UI's thread, in order, as its messages are handled; what they throw goes to
// the report; the application's end waits for the loop to reach it.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/dialogs/win32/Win32EngineUI.h"

namespace {

// Handles this thread's messages until the loop ends or Within has passed; true when it ended.
bool RunLoop(DWORD within_ms = 10000) {
  const UINT_PTR timer = SetTimer(nullptr, 0, within_ms, nullptr);
  MSG m;
  bool ended = false;
  while (true) {
    const BOOL got = GetMessageW(&m, nullptr, 0, 0);
    if (got <= 0) {
      ended = got == 0;
      break;
    }
    if (m.message == WM_TIMER && m.wParam == timer) break;
    DispatchMessageW(&m);
  }
  KillTimer(nullptr, timer);
  return ended;
}

TEST(Win32EngineUI, PostedTasksRunInOrderOnItsThreadOnceItsMessagesAreHandled) {
  std::vector<std::string> errors;
  TWin32EngineUI ui("", [&](const std::string& message) { errors.push_back(message); });
  std::vector<int> ran;
  std::vector<DWORD> threads;
  std::thread worker([&] {
    for (int i = 1; i <= 3; ++i)
      ui.Post([&, i] {
        ran.push_back(i);
        threads.push_back(GetCurrentThreadId());
        if (i == 2) throw std::runtime_error("disk gone");
      });
    ui.PumpMessages();  // not the UI's thread: handles nothing
    ui.RequestApplicationEnd();
  });
  worker.join();
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(RunLoop());
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(threads, std::vector<DWORD>(3, GetCurrentThreadId()));
  EXPECT_EQ(errors, (std::vector<std::string>{"disk gone"}));
}

// Pumping inside a step handles the messages, but leaves the end for the
// application's loop.
TEST(Win32EngineUI, PumpingRunsWhatIsPendingAndKeepsTheEndForTheLoop) {
  TWin32EngineUI ui;
  int ran = 0;
  ui.Post([&] { ++ran; });
  ui.RequestApplicationEnd();
  ui.PumpMessages();
  EXPECT_EQ(ran, 1);
  ui.Post([&] { ++ran; });
  EXPECT_TRUE(RunLoop());
  EXPECT_EQ(ran, 2);
}

// A run pumps the main window's messages while it works: its keyboard keeps
// working as in a dialog.
TEST(Win32EngineUI, PumpingKeepsTabMovingBetweenAWindowsControls) {
  TWin32EngineUI ui;
  HWND window = CreateWindowW(L"STATIC", L"main window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 100,
                              nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  SetWindowLongW(window, GWL_EXSTYLE, GetWindowLongW(window, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
  HWND first = CreateWindowW(L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 100, 20, window,
                             nullptr, nullptr, nullptr);
  HWND second = CreateWindowW(L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 120, 10, 100, 20, window,
                              nullptr, nullptr, nullptr);
  SetFocus(first);
  ASSERT_EQ(GetFocus(), first);
  PostMessageW(first, WM_KEYDOWN, VK_TAB, 1);
  ui.PumpMessages();
  EXPECT_EQ(GetFocus(), second);
  DestroyWindow(window);
}

TEST(Win32EngineUI, TasksStillQueuedWhenTheWindowsGoAreDropped) {
  auto held = std::make_shared<int>(0);
  {
    TWin32EngineUI ui;
    ui.Post([held] { ++*held; });
    EXPECT_EQ(held.use_count(), 2);
  }
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(*held, 0);
}

}  // namespace
