// The window driver the window tests read and drive their windows with,
// against windows of a thread of their own inside the session's display.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "tests/support/windows/WindowDriver.h"

namespace wd = window_driver;

namespace {

constexpr int kPassword = 101, kList = 102, kBar = 103, kGo = 104, kOff = 105;

// A window with one control of each kind the driver reads, on a thread with
// its own message loop; the loop ends when the window is destroyed.
class ControlsWindow {
 public:
  ControlsWindow() {
    thread_ = std::thread([this] { Run(); });
  }
  ~ControlsWindow() {
    if (HWND w = window_.load()) PostMessageW(w, WM_CLOSE, 0, 0);
    thread_.join();
  }
  std::atomic<int> go_clicks{0};

 private:
  static LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<ControlsWindow*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    if (msg == WM_COMMAND && LOWORD(wp) == kGo && self) ++self->go_clicks;
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(w, msg, wp, lp);
  }

  void Run() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KvDriverTestWindow";
    RegisterClassW(&wc);
    RECT frame{0, 0, 300, 200};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    HWND w = CreateWindowW(wc.lpszClassName, L"Driver \u00e9t\u00e9", WS_OVERLAPPEDWINDOW, 50, 50,
                           frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, wc.hInstance,
                           nullptr);
    if (!w) return;
    SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    auto child = [&](const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int id) {
      return CreateWindowW(cls, text, WS_CHILD | WS_VISIBLE | style, x, y, 100, 24, w,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), wc.hInstance, nullptr);
    };
    child(L"EDIT", L"secret", ES_PASSWORD, 10, 10, kPassword);
    HWND list = child(L"LISTBOX", L"", 0, 10, 40, kList);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"first"));
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"zw\u00f6lf"));
    HWND bar = child(PROGRESS_CLASSW, L"", 0, 150, 10, kBar);
    SendMessageW(bar, PBM_SETRANGE32, 0, 100);
    SendMessageW(bar, PBM_SETPOS, 40, 0);
    child(L"BUTTON", L"&Go", BS_DEFPUSHBUTTON, 150, 70, kGo);
    EnableWindow(child(L"BUTTON", L"Off", BS_PUSHBUTTON, 150, 100, kOff), FALSE);
    ShowWindow(w, SW_SHOW);
    window_ = w;
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }

  std::atomic<HWND> window_{nullptr};
  std::thread thread_;
};

TEST(WindowDriver, ReadsWhatTheWindowShows) {
  ControlsWindow shown;
  HWND w = wd::FindTopLevel("Driver \u00e9t\u00e9", "KvDriverTestWindow");
  ASSERT_NE(w, nullptr) << "no window: the tests need the Wine session's display";
  EXPECT_EQ(wd::ClientSize(w).cx, 300);
  EXPECT_EQ(wd::ClientSize(w).cy, 200);

  HWND password = wd::ChildById(w, kPassword);
  EXPECT_TRUE(wd::IsPassword(password));
  EXPECT_EQ(wd::Text(password), "secret");
  EXPECT_FALSE(wd::IsPassword(wd::ChildById(w, kGo)));
  EXPECT_EQ(wd::ListItems(wd::ChildById(w, kList)), (std::vector<std::string>{"first", "zw\u00f6lf"}));
  EXPECT_EQ(wd::ProgressPosition(wd::ChildById(w, kBar)), 40);

  HWND go = wd::ChildByText(w, "&Go", "Button");
  EXPECT_EQ(go, wd::ChildById(w, kGo));
  EXPECT_TRUE(wd::IsDefaultButton(go));
  EXPECT_FALSE(wd::IsDefaultButton(wd::ChildById(w, kOff)));
  EXPECT_TRUE(wd::IsEnabled(go));
  EXPECT_FALSE(wd::IsEnabled(wd::ChildById(w, kOff)));
  EXPECT_EQ(wd::ChildrenOfClass(w, "Button"), (std::vector<HWND>{go, wd::ChildById(w, kOff)}));

  const RECT place = wd::PlaceIn(w, go);
  EXPECT_EQ(place.left, 150);
  EXPECT_EQ(place.top, 70);
  EXPECT_EQ(place.right - place.left, 100);

  wd::Click(go);
  EXPECT_TRUE(wd::WaitUntil([&] { return shown.go_clicks == 1; }));
}

// A message box stands for any dialog: its message loop turns the keys and
// the close box into its buttons.
TEST(WindowDriver, EndsADialogByEachWayAPersonWould) {
  struct Case {
    const char* how;
    void (*act)(HWND box);
    int answer;
  };
  const Case cases[] = {
      {"Escape", [](HWND box) { wd::PressEscape(box); }, IDCANCEL},
      {"Enter on the default button", [](HWND box) { wd::PressEnter(box); }, IDOK},
      {"close box", [](HWND box) { wd::Close(box); }, IDCANCEL},
      {"click", [](HWND box) { wd::Click(wd::ChildById(box, IDCANCEL)); }, IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    auto answer = std::make_shared<std::atomic<int>>(0);
    std::thread shown([answer] { *answer = MessageBoxW(nullptr, L"Go on?", L"Driver box", MB_OKCANCEL); });
    HWND box = wd::FindTopLevel("Driver box", "#32770");
    if (!box) shown.detach();
    ASSERT_NE(box, nullptr);
    EXPECT_NE(wd::ChildByText(box, "Go on?", "Static"), nullptr);
    EXPECT_TRUE(wd::IsDefaultButton(wd::ChildById(box, IDOK)));
    c.act(box);
    EXPECT_TRUE(wd::WaitUntilGone(box));
    shown.join();
    EXPECT_EQ(*answer, c.answer);
  }
}

}  // namespace
