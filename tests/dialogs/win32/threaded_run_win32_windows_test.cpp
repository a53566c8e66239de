// A threaded update with the Win32 windows against nginx: the login form and
// the question box come up on the main thread while the worker fetches, are
// answered there through the Win32 API, and the run's end arrives through the
// main thread's message loop.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/UpdateEngine.h"
#include "engine/dialogs/win32/LoginDialog.h"
#include "engine/dialogs/win32/StepWindows.h"
#include "engine/dialogs/win32/Win32EngineUI.h"
#include "tests/dialogs/win32/DialogDriving.h"
#include "tests/peers/NginxServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/windows/WindowDriver.h"

namespace fs = std::filesystem;
namespace wd = window_driver;

namespace {

// Handles the main thread's messages until Done or Within has passed; false on the time-out.
bool LoopUntil(const bool& done, DWORD within_ms) {
  const UINT_PTR timer = SetTimer(nullptr, 0, within_ms, nullptr);
  MSG m;
  bool timed_out = false;
  while (!done && GetMessageW(&m, nullptr, 0, 0) > 0) {
    if (m.message == WM_TIMER && m.wParam == timer) {
      timed_out = true;
      break;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  KillTimer(nullptr, timer);
  return !timed_out;
}

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// The Win32 windows, with a look at the progress window's bar as the run
// hides it: what a person saw last.
class TBarWatchingUI : public TWin32EngineUI {
 public:
  using TWin32EngineUI::TWin32EngineUI;
  int bar_at_hide = -1, bar_maximum = -1;

  std::unique_ptr<TProgressWindow> CreateProgressWindow() override {
    return std::make_unique<Watched>(*this, TWin32EngineUI::CreateProgressWindow());
  }

 private:
  struct Watched : TProgressWindow {
    Watched(TBarWatchingUI& ui, std::unique_ptr<TProgressWindow> real) : ui(ui), real(std::move(real)) {}
    void Show() override { real->Show(); }
    void Hide() override {
      if (HWND window = wd::FindTopLevel("Downloading...", "#32770", wd::Wait{0});
          window && ui.bar_at_hide < 0) {
        HWND bar = wd::ChildById(window, idProgressBar);
        ui.bar_at_hide = wd::ProgressPosition(bar);
        ui.bar_maximum = static_cast<int>(SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
      }
      real->Hide();
    }
    void SetCaption(const std::string& Caption) override { real->SetCaption(Caption); }
    void SetLabel(const std::string& Text) override { real->SetLabel(Text); }
    void SetBar(int Min, int Max, int Pos) override { real->SetBar(Min, Max, Pos); }
    TBarWatchingUI& ui;
    std::unique_ptr<TProgressWindow> real;
  };
};

TEST(ThreadedRunWithWin32, TheLoginAndTheQuestionAreShownAndAnsweredOnTheMainThread) {
  NginxServer nginx;
  ASSERT_TRUE(nginx.Ok()) << nginx.Error();
  TempDir dir;
  fs::create_directories(dir.path() / "systmp");
  const ScopedSystemTemp temp(dir.path() / "systmp");
  const std::string body(4 << 20, 'k');
  nginx.WriteDoc("run/big.bin", body);
  nginx.WriteDoc("run/KVUpdate7.inf",
                 "[update]\ndate=01/06/2030\n[action]\nquery=Go on?\n[files]\ncount=1\n"
                 "[file1]\nurl=" +
                     nginx.HttpsUrl("/run/big.bin") + "\ntargetdir=" + (dir.path() / "target").string() +
                     "\n");
  TBarWatchingUI ui("Korvel Update");
  TUpdateEngine engine;
  engine.UI = &ui;
  engine.UpdateUpdate = wuuSilent;
  engine.UpdateConnect = wucConnectSilent;
  engine.ShowDownloadProgress = true;
  engine.Authenticate = waAuto;
  engine.CABundle = nginx.CaBundle().string();
  engine.URL = nginx.HttpsUrl("/private/run/KVUpdate7.inf");

  DWORD login_thread = 0, box_thread = 0;
  std::string question;
  TDialogDriver driver([&] {
    HWND login = wd::FindTopLevel([](HWND w) {
      return wd::ClassName(w) == "#32770" && StartsWith(wd::Text(w), "Connect to 127.0.0.1");
    });
    if (!login) return false;
    login_thread = GetWindowThreadProcessId(login, nullptr);
    wd::SetText(wd::ChildById(login, idLoginUser), nginx.User());
    wd::SetText(wd::ChildById(login, idLoginPassword), nginx.Password());
    wd::Click(wd::ChildById(login, IDOK));
    if (!wd::WaitUntilGone(login)) return false;
    HWND box = wd::FindTopLevel("Korvel Update", "#32770");
    if (!box) return false;
    box_thread = GetWindowThreadProcessId(box, nullptr);
    for (HWND s : wd::ChildrenOfClass(box, "Static"))
      if (!wd::Text(s).empty()) question = wd::Text(s);
    wd::Click(wd::ChildById(box, IDYES));
    return wd::WaitUntilGone(box);
  });
  bool done = false;
  DWORD done_on = 0;
  engine.OnThreadUpdateDone = [&](TUpdateEngine&) {
    done = true;
    done_on = GetCurrentThreadId();
  };
  engine.DoThreadUpdate(false);
  ASSERT_TRUE(LoopUntil(done, 60000));
  driver.Join();

  EXPECT_EQ(login_thread, GetCurrentThreadId());
  EXPECT_EQ(box_thread, GetCurrentThreadId());
  EXPECT_EQ(done_on, GetCurrentThreadId());
  EXPECT_EQ(question, "Go on?");
  // The latest value reached the window before it was hidden, and the window went.
  EXPECT_EQ(ui.bar_maximum, int(body.size()));
  EXPECT_EQ(ui.bar_at_hide, int(body.size()));
  EXPECT_EQ(wd::FindTopLevel("Downloading...", "#32770", wd::Wait{0}), nullptr);
  EXPECT_EQ(engine.UserID, nginx.User());
  ASSERT_TRUE(fs::exists(dir.path() / "target" / "big.bin"));
  EXPECT_EQ(fs::file_size(dir.path() / "target" / "big.bin"), body.size());
}

}  // namespace
