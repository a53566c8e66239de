#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "app/MainWindowView.h"
#include "app/My_VersionUpdating.h"
#include "app/win32/HoverText.h"
#include "app/win32/LinkLabel.h"
#include "engine/dialogs/win32/Win32EngineUI.h"

// What the window asks of the desktop; each defaults to the real thing and can
// be replaced where a test cannot drive the real one.
struct TWin32DesktopHooks {
  std::function<void(HWND owner, const std::string& text)> show_message;
  std::function<bool(HWND owner, std::string& folder, const std::string& title)> browse_for_folder;
  // The application's top-level error report.
  std::function<void(const std::string& text)> report_error;
  std::function<void(const std::string& address)> open_link;
};

// The real ones: message boxes, the shell's folder dialog, the shell's "open".
TWin32DesktopHooks Win32DesktopHooks();

// The window in Win32: its controls laid out, their events handed to the
// window's behaviour `form`, and what the behaviour shows put on them. Made,
// used and destroyed on the thread whose message loop serves it.
class TWin32MainWindow : public TMainWindowView {
  // Before the behaviour, which shows the engine's windows through it.
  TWin32EngineUI engine_ui_;

 public:
  TWin32MainWindow();
  // Runs FormDestroy, then the window goes.
  ~TWin32MainWindow() override;
  TWin32MainWindow(const TWin32MainWindow&) = delete;
  TWin32MainWindow& operator=(const TWin32MainWindow&) = delete;

  // Makes the window and its controls, hidden, and runs FormCreate; false
  // when the window could not be made.
  bool Create();
  // Shows it; the run starts once the window is on the screen.
  void Show();
  HWND Handle() const { return window_; }

  HWND GroupBoxMain = nullptr;
  HWND Label3 = nullptr;
  HWND EditFolderKorvl = nullptr;
  HWND SpeedButtonProgs = nullptr;
  HWND Label4 = nullptr;
  HWND EditFolderDocsKV = nullptr;
  HWND SpeedButtonNonProg = nullptr;
  HWND ButtonStart = nullptr;
  HWND ButtonStop = nullptr;
  HWND Image1 = nullptr;
  TWin32LinkLabel LinkLabel2;
  HWND ListBox1 = nullptr;
  HWND ProgressBar1 = nullptr;
  HWND StatusBar1 = nullptr;
  THoverText StatusHint;

  TForm1 form;
  TWin32DesktopHooks hooks = Win32DesktopHooks();
  // Told the outcome of each run, also of one that an error ended.
  std::function<void(const std::string& outcome)> run_finished;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT HandleMessage(UINT message, WPARAM w, LPARAM l);
  void CreateControls();
  void CreateFolderGroup();
  HWND Control(const wchar_t* window_class, const std::string& text, DWORD style, DWORD ex_style, int id,
               const RECT& place);
  void PlaceAlignedControls();
  void OnCommand(int id, int code);
  void DrawPicture(const DRAWITEMSTRUCT& item) const;
  // Runs a handler of the behaviour; what it throws goes to the top-level report.
  void Forward(const std::function<void()>& handler);
  int Scaled(int pixels) const;
  HWND EditOf(TFolderField field) const;

  std::string FolderText(TFolderField field) const override;
  void SetFolderText(TFolderField field, const std::string& text) override;
  void SetStatusLine(const std::string& text, const std::string& hover_text) override;
  void SetProgress(int percent) override;
  void AddListItem(const std::string& name) override;
  void SetStartButton(const std::string& caption, bool enabled) override;
  void SetTitle(const std::string& title) override;
  void SetCursor(TCursorShape shape) override;
  void PumpMessages() override;
  void ShowMessage(const std::string& text, bool over_window) override;
  bool BrowseForFolder(std::string& folder) override;
  void ReportError(const std::string& text) override;
  void EndProgram() override;
  void RunEnded(const std::string& outcome) override;

  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  HBITMAP picture_ = nullptr;
  HICON program_glyph_ = nullptr;
  HICON data_glyph_ = nullptr;
  int dpi_ = 96;
  bool hourglass_ = false;
  bool created_ = false;
};
