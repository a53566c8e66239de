// The Windows window as a person sees it, read and driven through the Win32
// API from the test's thread while the window runs on a thread of its own:
// its layout, and runs against nginx and the fault server.
#include <windows.h>

#include <commctrl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ole2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/win32/MainWindow.h"
#include "app/win32/MessagePump.h"
#include "platform/ProcessInfo.h"
#include "platform/windows/WideText.h"
#include "suite/ProgramSettings.h"
#include "tests/package/ArchiveMaker.h"
#include "tests/peers/SharedPeers.h"
#include "tests/support/HostPath.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/windows/WindowDriver.h"

namespace {

namespace fs = std::filesystem;
namespace wd = window_driver;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;
using TFiles = std::vector<std::pair<std::string, std::string>>;

// The window's controls, as the window's thread made them.
struct TControls {
  HWND window, group, label3, edit_program, button_program, label4, edit_data, button_data, start, stop,
      image, link, list, bar, status;
};

class MainWindowTest : public TestWithNginxAndFaults {
 protected:
  MainWindowTest() : temp_(dir_ / "tmp") {
    for (const char* folder : {"tmp", "app", "docs"}) fs::create_directories(dir_ / folder);
  }
  ~MainWindowTest() override {
    if (thread_.joinable()) {
      if (shown_) PostMessageW(controls_.window, WM_CLOSE, 0, 0);
      thread_.join();
    }
  }

  fs::path App() const { return dir_ / "app"; }
  fs::path Docs() const { return dir_ / "docs"; }

  // Serves a release of archives, each sent to {TMP}\Korvl, or of one file
  // fetched from `url`.
  void Serve(const std::vector<std::pair<std::string, TFiles>>& archives, const std::string& url = {}) {
    std::string control = "[update]\ndate=21/12/2024\ntime=10:00\n[files]\ncount=" +
                          std::to_string(url.empty() ? archives.size() : 1) + "\n";
    int n = 0;
    for (const auto& [name, entries] : archives) {
      nginx_->WriteDoc("downloads/" + release_ + "/" + name,
                       ReadFileBytes(ZipWithTool(scratch_, name, entries)));
      control += "[file" + std::to_string(++n) + "]\nurl=" + FileUrl(name) + "\ntargetdir={TMP}\\Korvl\n";
    }
    if (!url.empty()) control += "[file1]\nurl=" + url + "\ntargetdir={TMP}\\Korvl\n";
    nginx_->WriteDoc("downloads/" + release_ + "/KVUpdate7.inf", control);
  }
  std::string FileUrl(const std::string& name) const {
    return nginx_->HttpsUrl("/private/downloads/" + release_ + "/" + name);
  }

  // Makes the window on a thread of its own, pointed at the served release
  // and the scratch folders, and shows it: its run starts at once.
  void Show(const std::string& control_file_url = {}) {
    const std::string url = control_file_url.empty() ? FileUrl("KVUpdate7.inf") : control_file_url;
    thread_ = std::thread([this, url] {
      const HRESULT ole = OleInitialize(nullptr);
      {
        TWin32MainWindow window;
        Record(window);
        if (window.Create()) {
          TUpdateEngine& engine = window.form.UpdateEngine4;
          engine.URL = url;
          engine.UserID = nginx_->User();
          engine.Password = nginx_->Password();
          engine.CABundle = nginx_->CaBundle().string();
          window.form.app_folder = App().string() + "\\";
          window.form.docs_folder = Docs().string() + "\\";
          controls_ = {window.Handle(),         window.GroupBoxMain,
                       window.Label3,           window.EditFolderKorvl,
                       window.SpeedButtonProgs, window.Label4,
                       window.EditFolderDocsKV, window.SpeedButtonNonProg,
                       window.ButtonStart,      window.ButtonStop,
                       window.Image1,           window.LinkLabel2.Handle(),
                       window.ListBox1,         window.ProgressBar1,
                       window.StatusBar1};
          window.Show();
          shown_ = true;
          RunMessageLoop(window.Handle());
        }
        made_ = true;
      }
      if (SUCCEEDED(ole)) OleUninitialize();
    });
    ASSERT_TRUE(wd::WaitUntil([&] { return shown_ || made_; })) << "the window was not made";
    ASSERT_TRUE(shown_) << "the window was not made";
  }

  // What the window shows in boxes, reports and outcomes, and what it starts.
  void Record(TWin32MainWindow& window) {
    window.hooks.show_message = [this](HWND, const std::string& text) { Note(messages_, text); };
    window.hooks.report_error = [this](const std::string& text) { Note(errors_, text); };
    window.hooks.open_link = [this](const std::string& address) { Note(opened_, address); };
    window.run_finished = [this](const std::string& outcome) { Note(outcomes_, outcome); };
    window.form.hooks.start_program = [this](const std::string& file, const std::string&,
                                             const std::string&) {
      Note(started_, file);
      return true;
    };
  }
  void Note(std::vector<std::string>& list, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    list.push_back(text);
  }
  std::vector<std::string> Seen(const std::vector<std::string>& list) {
    std::lock_guard<std::mutex> lock(mutex_);
    return list;
  }

  void WaitForRuns(size_t runs, wd::Wait within = std::chrono::seconds(60)) {
    ASSERT_TRUE(
        wd::WaitUntil([&] { return Seen(outcomes_).size() >= runs || !Seen(errors_).empty(); }, within))
        << "the run did not end";
    ASSERT_THAT(Seen(errors_), testing::IsEmpty());
  }

  // Closes the window as its close box does, and waits until it is gone.
  void CloseWindow() {
    wd::Close(controls_.window);
    thread_.join();
  }

  static inline int releases_ = 0;
  TempDir dir_, scratch_;
  ScopedSystemTemp temp_;
  std::string release_ = "rel" + std::to_string(++releases_);
  std::thread thread_;
  std::atomic<bool> shown_{false}, made_{false};
  TControls controls_{};
  std::mutex mutex_;
  std::vector<std::string> messages_, errors_, opened_, outcomes_, started_;
};

// The text that a tooltip of `window` shows while the mouse rests on `control`.
std::string HoverText(HWND window, HWND control) {
  for (HWND tip = nullptr; (tip = FindWindowExW(nullptr, tip, TOOLTIPS_CLASSW, nullptr));) {
    if (GetWindow(tip, GW_OWNER) != window) continue;
    wchar_t text[1024] = L"";
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = window;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = text;
    SendMessageW(tip, TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&tool));
    if (text[0]) return Utf8Text(text);
  }
  return "";
}

// A press and release of a mouse button at a point of a control.
void ClickAt(HWND control, int x, int y, bool left) {
  const LPARAM at = MAKELPARAM(x, y);
  PostMessageW(control, left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN, left ? MK_LBUTTON : MK_RBUTTON, at);
  PostMessageW(control, left ? WM_LBUTTONUP : WM_RBUTTONUP, 0, at);
}

const TFiles kProgramFiles = {{"Korvel7.exe", "MZ new"}, {"kvtext7.dll", "MZ dll"}};
const TFiles kDataFiles = {{"README.TXT", "read me"}};

TEST_F(MainWindowTest, ShowsItsControlsInTheirPlacesWithTheirTexts) {
  Show("https://127.0.0.1:9/nothing/KVUpdate7.inf");  // a check that cannot connect
  WaitForRuns(1);
  const TControls& c = controls_;
  EXPECT_EQ(wd::Text(c.window), "Korvel Update");
  EXPECT_EQ(wd::ClientSize(c.window).cx, 564);
  EXPECT_EQ(wd::ClientSize(c.window).cy, 404);

  struct Place {
    const char* name;
    HWND control;
    int left, top, width, height;
    const char* text;  // null: not looked at
  } places[] = {
      {"GroupBoxMain", c.group, 8, 8, 248, 129, "Download Folders && Settings"},
      {"Label3", c.label3, 20, 24, 40, 13, "program"},
      {"EditFolderKorvl", c.edit_program, 19, 40, 200, 21, nullptr},
      {"SpeedButtonProgs", c.button_program, 225, 40, 23, 22, ""},
      {"Label4", c.label4, 20, 77, 84, 13, "settings and data"},
      {"EditFolderDocsKV", c.edit_data, 20, 94, 199, 21, nullptr},
      {"SpeedButtonNonProg", c.button_data, 225, 93, 23, 22, ""},
      {"ButtonStart", c.start, 262, 24, 75, 25, "Check"},
      {"ButtonStop", c.stop, 262, 55, 75, 25, "Stop"},
      {"Image1", c.image, 26, 152, 193, 191, nullptr},
      {"LinkLabel2", c.link, 250, 217, 67, 32, nullptr},
      {"ListBox1", c.list, 353, 0, 211, 357, nullptr},
      {"ProgressBar1", c.bar, 0, 357, 564, 17, nullptr},
      {"StatusBar1", c.status, 0, 374, 564, 30, nullptr},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.name);
    const RECT r = wd::PlaceIn(c.window, p.control);
    EXPECT_EQ(r.left, p.left);
    EXPECT_EQ(r.top, p.top);
    EXPECT_EQ(r.right - r.left, p.width);
    EXPECT_EQ(r.bottom - r.top, p.height);
    if (p.text) {
      EXPECT_EQ(wd::Text(p.control), p.text);
    }
  }
  EXPECT_THAT(wd::Text(c.link), HasSubstr("Facebook Group"));
  EXPECT_EQ(wd::ClassName(c.link), "SysLink");
  EXPECT_EQ(wd::Text(c.edit_program), OwnExecutableFolder());

  // Tab goes from the folders to the buttons, the link and the list.
  std::vector<HWND> tab_order;
  for (HWND w = GetWindow(c.window, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
    if (GetWindowLongW(w, GWL_STYLE) & WS_TABSTOP) tab_order.push_back(w);
  EXPECT_EQ(tab_order, (std::vector<HWND>{c.edit_program, c.button_program, c.edit_data, c.button_data,
                                          c.start, c.stop, c.link, c.list}));

  // The check that could not connect says why, and leaves the window as it was.
  EXPECT_THAT(wd::Text(c.status), StartsWith("Cannot connect to the update server"));
  EXPECT_EQ(wd::Text(c.status), Seen(outcomes_).at(0));
  EXPECT_EQ(wd::ProgressPosition(c.bar), 0);
  EXPECT_TRUE(wd::ListItems(c.list).empty());
  EXPECT_TRUE(wd::IsEnabled(c.start));
  EXPECT_EQ(wd::Text(c.start), "Check");

  // The link names the maker's page on hover and opens its address on a left click only.
  EXPECT_EQ(HoverText(c.window, c.link), ProgramSettings().hint_url);
  ClickAt(c.link, 5, 5, false);
  ClickAt(c.link, 5, 5, true);
  ASSERT_TRUE(wd::WaitUntil([&] { return !Seen(opened_).empty(); }));
  EXPECT_THAT(Seen(opened_), ElementsAre(ProgramSettings().group_link_url));

  CloseWindow();
  EXPECT_THAT(Seen(messages_), ElementsAre(StartsWith("You may need to install from ")));
  EXPECT_TRUE(Seen(started_).empty());
}

TEST_F(MainWindowTest, AnUpdateListsItsArchivesInstallsThemAndEndsWithDone) {
  Serve({{"Program.zip", kProgramFiles}, {"Data.zip", kDataFiles}});
  Show();
  WaitForRuns(1);
  const TControls& c = controls_;
  EXPECT_THAT(Seen(outcomes_), ElementsAre("No problems. 3 updated today"));
  EXPECT_EQ(wd::Text(c.status), "No problems. 3 updated today");
  EXPECT_EQ(HoverText(c.window, c.status), "No problems. 3 updated today") << "the whole line on hover";
  EXPECT_EQ(wd::ListItems(c.list), (std::vector<std::string>{"Program.zip", "Data.zip"}));
  EXPECT_EQ(wd::ProgressPosition(c.bar), 0);
  EXPECT_EQ(wd::Text(c.start), "Done");
  EXPECT_TRUE(wd::IsEnabled(c.start));
  EXPECT_TRUE(wd::IsEnabled(c.stop));
  EXPECT_THAT(wd::Text(c.window), StartsWith("Korvel Tools updating to "));
  EXPECT_EQ(ReadFileBytes(App() / "Korvel7.exe"), "MZ new");
  EXPECT_EQ(ReadFileBytes(Docs() / "README.TXT"), "read me");

  // Closed after an update that installed everything, it starts the suite's program.
  CloseWindow();
  EXPECT_THAT(Seen(started_), ElementsAre((App() / "Korvel7.exe").string()));
  EXPECT_TRUE(Seen(messages_).empty());
}

// "Done" performs a whole run again, and only then ends the message loop.
TEST_F(MainWindowTest, DoneRunsAgainAndThenEndsTheProgram) {
  Serve({{"Program.zip", kProgramFiles}});
  Show();
  WaitForRuns(1);
  ASSERT_EQ(wd::Text(controls_.start), "Done");
  wd::Click(controls_.start);
  ASSERT_TRUE(wd::WaitUntil([&] { return made_.load(); }, std::chrono::seconds(60)))
      << "the program did not end";
  // The list keeps the first run's archive: listed twice, it is installed twice.
  EXPECT_THAT(Seen(outcomes_), ElementsAre("No problems. 2 updated today", "No problems. 4 updated today"));
  thread_.join();
  EXPECT_THAT(Seen(started_), ElementsAre((App() / "Korvel7.exe").string()));
}

TEST_F(MainWindowTest, StopEndsASlowDownloadWithinASecond) {
  const std::string stalled = faults_->Url("/stall/400000/30000");
  Serve({}, stalled);
  Show();
  const TControls& c = controls_;
  ASSERT_TRUE(wd::WaitUntil([&] { return wd::Text(c.status) == stalled && wd::ProgressPosition(c.bar) > 0; },
                            std::chrono::seconds(30)))
      << "the download did not start: " << wd::Text(c.status);
  EXPECT_FALSE(wd::IsEnabled(c.start));
  EXPECT_TRUE(wd::IsEnabled(c.stop));

  wd::Click(c.stop);
  // The server stays silent for 30 s: only the Stop ends the run this soon.
  WaitForRuns(1, std::chrono::seconds(1));
  EXPECT_THAT(Seen(outcomes_), ElementsAre("stopped: the update was not completed"));
  EXPECT_EQ(wd::Text(c.status), "stopped: the update was not completed");
  EXPECT_TRUE(wd::IsEnabled(c.start));
  EXPECT_EQ(wd::Text(c.start), "Done");
  EXPECT_EQ(wd::ProgressPosition(c.bar), 0);
}

// The shell's own folder dialog, opened on the folder the edit shows: the
// folder confirmed there becomes the edit's text and is shown in a box;
// cancelled, it changes nothing.
TEST_F(MainWindowTest, AFolderButtonOpensTheShellsFolderDialogOnTheEditsFolder) {
  Show("https://127.0.0.1:9/nothing/KVUpdate7.inf");
  WaitForRuns(1);
  const TControls& c = controls_;
  const fs::path chosen = dir_ / "chosen";
  const fs::path typed = dir_ / "typed";
  fs::create_directories(chosen);
  fs::create_directories(typed);

  struct Case {
    const char* what;
    std::string start;  // the edit's text when the button is clicked
    std::string typed;  // into the dialog's edit field; empty: none
    bool confirm;
    std::string result;  // the edit's text afterwards, and the box's; empty: no box
  } cases[] = {
      {"cancelled", chosen.string(), "", false, ""},
      {"confirmed as it opened", chosen.string(), "", true, chosen.string()},
      {"typed and confirmed", chosen.string(), typed.string(), true, typed.string()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    if (!k.typed.empty() && UnderWine()) {
      std::printf("skipped under Wine: its folder dialog returns the tree's selection, not a typed folder\n");
      continue;
    }
    wd::SetText(c.edit_data, k.start);
    const size_t boxes = Seen(messages_).size();
    wd::Click(c.button_data);
    HWND dialog = wd::FindTopLevel(
        [&](HWND w) { return wd::ClassName(w) == "#32770" && GetWindow(w, GW_OWNER) == c.window; });
    ASSERT_NE(dialog, nullptr) << "no folder dialog";
    if (!k.typed.empty()) wd::SetText(wd::ChildrenOfClass(dialog, "Edit").at(0), k.typed);
    wd::Click(wd::ChildById(dialog, k.confirm ? IDOK : IDCANCEL));
    ASSERT_TRUE(wd::WaitUntilGone(dialog));
    if (k.result.empty()) {
      EXPECT_EQ(Seen(messages_).size(), boxes);
      EXPECT_EQ(wd::Text(c.edit_data), k.start);
    } else {
      ASSERT_TRUE(wd::WaitUntil([&] { return Seen(messages_).size() > boxes; }));
      EXPECT_EQ(Seen(messages_).back(), k.result);
      EXPECT_EQ(wd::Text(c.edit_data), k.result);
    }
    EXPECT_EQ(wd::Text(c.edit_program), OwnExecutableFolder());
  }
}

}  // namespace
