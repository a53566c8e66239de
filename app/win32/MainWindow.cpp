#include "app/win32/MainWindow.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <cstdio>
#include <exception>

#include "app/WindowLayout.h"
#include "app/resources/windows/ResourceIds.h"
#include "app/win32/MessagePump.h"
#include "app/win32/WindowPictures.h"
#include "platform/ShellOpen.h"
#include "platform/windows/WideText.h"
#include "suite/ProgramSettings.h"
#include "suite/win32/folder_browsing.h"

namespace {

constexpr int kFontHeight = -11;  // Tahoma 8 pt
constexpr int kDesignDpi = 96;
constexpr int kGroupLeft = 8, kGroupTop = 8;

constexpr const wchar_t* kWindowClass = L"KorvelUpdateWindow";
constexpr const wchar_t* kTitle = L"Korvel Update";
// Posted once the window is on the screen: the run it starts goes on from there.
constexpr UINT kShown = WM_APP + 1;

enum TControlId : int {
  idGroupBoxMain = 100,
  idLabel3,
  idEditFolderKorvl,
  idSpeedButtonProgs,
  idLabel4,
  idEditFolderDocsKV,
  idSpeedButtonNonProg,
  idButtonStart,
  idButtonStop,
  idImage1,
  idLinkLabel2,
  idListBox1,
  idProgressBar1,
  idStatusBar1,
};

RECT Place(int left, int top, int width, int height) { return {left, top, left + width, top + height}; }

void ShowPlainMessage(HWND owner, const std::string& text) {
  MessageBoxW(owner, WideText(text).c_str(), kTitle, MB_OK);
}

void ShowErrorReport(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  MessageBoxW(nullptr, WideText(text).c_str(), kTitle, MB_OK | MB_ICONERROR);
}

std::string TextOf(HWND control) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return Utf8Text(text);
}

void SetTextOf(HWND control, const std::string& text) { SetWindowTextW(control, WideText(text).c_str()); }

bool RegisterWindowClass() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The program's own icon; none in a program without the resources (a test's).
    wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(KV_IDI_PROGRAM));
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kWindowClass;
    return RegisterClassExW(&wc) != 0;
  }();
  return registered;
}

}  // namespace

TWin32DesktopHooks Win32DesktopHooks() {
  TWin32DesktopHooks hooks;
  hooks.show_message = ShowPlainMessage;
  hooks.browse_for_folder = ::BrowseForFolder;
  hooks.report_error = ShowErrorReport;
  hooks.open_link = [](const std::string& address) { OpenWithDefaultHandler(address); };
  return hooks;
}

TWin32MainWindow::TWin32MainWindow()
    : engine_ui_({}, [this](const std::string& message) { hooks.report_error(message); }),
      form(*this, engine_ui_) {}

TWin32MainWindow::~TWin32MainWindow() {
  if (created_) Forward([this] { form.FormDestroy(TControl::Form1); });
  if (window_) DestroyWindow(window_);
  if (font_) DeleteObject(font_);
  if (picture_) DeleteObject(picture_);
  if (program_glyph_) DestroyIcon(program_glyph_);
  if (data_glyph_) DestroyIcon(data_glyph_);
}

bool TWin32MainWindow::Create() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_LINK_CLASS |
                                                     ICC_STANDARD_CLASSES | ICC_TAB_CLASSES};
  InitCommonControlsEx(&controls);
  if (!RegisterWindowClass()) return false;
  HDC screen = GetDC(nullptr);
  dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  const DWORD style = WS_OVERLAPPEDWINDOW;
  RECT frame = Place(0, 0, Scaled(kClientWidth), Scaled(kClientHeight));
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  window_ =
      CreateWindowExW(0, kWindowClass, kTitle, style, CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                      frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window_) return false;
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WindowProc));
  font_ = CreateFontW(Scaled(kFontHeight), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                      L"Tahoma");
  CreateControls();
  created_ = true;
  Forward([this] { form.FormCreate(TControl::Form1); });
  return true;
}

void TWin32MainWindow::Show() {
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
  PostMessageW(window_, kShown, 0, 0);
}

int TWin32MainWindow::Scaled(int pixels) const { return MulDiv(pixels, dpi_, kDesignDpi); }

HWND TWin32MainWindow::Control(const wchar_t* window_class, const std::string& text, DWORD style,
                               DWORD ex_style, int id, const RECT& place) {
  HWND control = CreateWindowExW(
      ex_style, window_class, WideText(text).c_str(), WS_CHILD | WS_VISIBLE | style, Scaled(place.left),
      Scaled(place.top), Scaled(place.right - place.left), Scaled(place.bottom - place.top), window_,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  if (control && font_) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  return control;
}

// In tab order: the folders, the two buttons, the link, the list.
void TWin32MainWindow::CreateControls() {
  CreateFolderGroup();
  ButtonStart =
      Control(L"BUTTON", "Check", BS_PUSHBUTTON | WS_TABSTOP, 0, idButtonStart, Place(262, 24, 75, 25));
  ButtonStop =
      Control(L"BUTTON", "Stop", BS_PUSHBUTTON | WS_TABSTOP, 0, idButtonStop, Place(262, 55, 75, 25));

  Image1 = Control(L"STATIC", "", SS_OWNERDRAW, 0, idImage1, Place(26, 152, 193, 191));
  picture_ = PremultipliedBitmap(kUpdatePicture);

  const TProgramSettings& settings = ProgramSettings();
  LinkLabel2.Create(window_, idLinkLabel2, Place(Scaled(250), Scaled(217), Scaled(67), Scaled(32)),
                    "Facebook Group", settings.hint_url);
  if (font_) SendMessageW(LinkLabel2.Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);

  ListBox1 = Control(L"LISTBOX", "", WS_VSCROLL | WS_TABSTOP | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY,
                     WS_EX_CLIENTEDGE, idListBox1, Place(0, 0, kListBoxWidth, 100));
  SendMessageW(ListBox1, LB_SETITEMHEIGHT, 0, Scaled(kListItemHeight));

  ProgressBar1 = Control(PROGRESS_CLASSW, "", 0, 0, idProgressBar1, Place(0, 0, 100, kProgressBarHeight));
  // A themed bar keeps the theme's colour.
  SetWindowTheme(ProgressBar1, L"", L"");
  SendMessageW(ProgressBar1, PBM_SETRANGE32, 0, 100);
  SendMessageW(ProgressBar1, PBM_SETBARCOLOR, 0, RGB(0x00, 0xa0, 0x00));
  SendMessageW(ProgressBar1, PBM_SETBKCOLOR, 0, RGB(0xff, 0xff, 0xff));
  SendMessageW(ProgressBar1, PBM_SETPOS, 50, 0);

  StatusBar1 = Control(STATUSCLASSNAMEW, "", CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER | SBT_TOOLTIPS,
                       0, idStatusBar1, Place(0, 0, 100, kStatusBarHeight));
  int whole_width = -1;
  SendMessageW(StatusBar1, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(&whole_width));
  StatusHint.Create(window_, StatusBar1, "");
  PlaceAlignedControls();
}

// The group's controls are the window's own, placed inside its frame, so that
// their notifications come to the window.
void TWin32MainWindow::CreateFolderGroup() {
  const auto in_group = [](int left, int top, int width, int height) {
    return Place(kGroupLeft + left, kGroupTop + top, width, height);
  };
  GroupBoxMain = Control(L"BUTTON", "Download Folders && Settings", BS_GROUPBOX, 0, idGroupBoxMain,
                         Place(kGroupLeft, kGroupTop, 248, 129));
  Label3 = Control(L"STATIC", "program", SS_LEFT, 0, idLabel3, in_group(12, 16, 40, 13));
  EditFolderKorvl = Control(L"EDIT", "", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, idEditFolderKorvl,
                            in_group(11, 32, 200, 21));
  SpeedButtonProgs = Control(L"BUTTON", "", BS_ICON | BS_FLAT | WS_TABSTOP, 0, idSpeedButtonProgs,
                             in_group(217, 32, 23, 22));
  program_glyph_ = IconOf(kFolderProgramPicture);
  SendMessageW(SpeedButtonProgs, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(program_glyph_));
  Label4 = Control(L"STATIC", "settings and data", SS_LEFT, 0, idLabel4, in_group(12, 69, 84, 13));
  EditFolderDocsKV = Control(L"EDIT", "", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, idEditFolderDocsKV,
                             in_group(12, 86, 199, 21));
  SpeedButtonNonProg = Control(L"BUTTON", "", BS_ICON | BS_FLAT | WS_TABSTOP, 0, idSpeedButtonNonProg,
                               in_group(217, 85, 23, 22));
  data_glyph_ = IconOf(kFolderDataPicture);
  SendMessageW(SpeedButtonNonProg, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(data_glyph_));
}

// The list box, progress bar and status bar keep to the right and bottom edges.
void TWin32MainWindow::PlaceAlignedControls() {
  if (!StatusBar1) return;
  RECT client;
  GetClientRect(window_, &client);
  const int w = client.right, h = client.bottom;
  const int status = Scaled(kStatusBarHeight), bar = Scaled(kProgressBarHeight), list = Scaled(kListBoxWidth);
  MoveWindow(StatusBar1, 0, h - status, w, status, TRUE);
  MoveWindow(ProgressBar1, 0, h - status - bar, w, bar, TRUE);
  MoveWindow(ListBox1, w - list, 0, list, h - status - bar, TRUE);
}

LRESULT CALLBACK TWin32MainWindow::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<TWin32MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, w, l);
  return self->HandleMessage(message, w, l);
}

LRESULT TWin32MainWindow::HandleMessage(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case kShown:
      Forward([this] { form.FormShow(TControl::Form1); });
      return 0;
    case WM_COMMAND:
      OnCommand(LOWORD(w), HIWORD(w));
      return 0;
    case WM_NOTIFY: {
      const auto& header = *reinterpret_cast<const NMHDR*>(l);
      if (LinkLabel2.IsFollowed(header)) hooks.open_link(ProgramSettings().group_link_url);
      return 0;
    }
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(l) == LinkLabel2.Handle())
        return reinterpret_cast<LRESULT>(LinkLabel2.Background(reinterpret_cast<HDC>(w)));
      break;
    case WM_DRAWITEM:
      if (w == idImage1) {
        DrawPicture(*reinterpret_cast<const DRAWITEMSTRUCT*>(l));
        return TRUE;
      }
      break;
    case WM_SIZE:
      PlaceAlignedControls();
      return 0;
    case WM_SETCURSOR:
      if (hourglass_) {
        ::SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_CLOSE:
      // The window goes with the object, once the loop (and a run it is in) is over.
      ShowWindow(window_, SW_HIDE);
      EndProgram();
      return 0;
  }
  return DefWindowProcW(window_, message, w, l);
}

void TWin32MainWindow::OnCommand(int id, int code) {
  if (code != BN_CLICKED) return;
  switch (id) {
    case idSpeedButtonProgs:
      Forward([this] { form.SpeedButtonProgsClick(TControl::SpeedButtonProgs); });
      break;
    case idSpeedButtonNonProg:
      Forward([this] { form.SpeedButtonProgsClick(TControl::SpeedButtonNonProg); });
      break;
    case idButtonStart:
      Forward([this] { form.ButtonStartClick(TControl::ButtonStart); });
      break;
    case idButtonStop:
      Forward([this] { form.ButtonStopClick(TControl::ButtonStop); });
      break;
  }
}

// The 256 x 256 picture, stretched to the control.
void TWin32MainWindow::DrawPicture(const DRAWITEMSTRUCT& item) const {
  FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
  if (!picture_) return;
  HDC source = CreateCompatibleDC(item.hDC);
  HGDIOBJ old = SelectObject(source, picture_);
  SetStretchBltMode(item.hDC, HALFTONE);
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(item.hDC, item.rcItem.left, item.rcItem.top, item.rcItem.right - item.rcItem.left,
             item.rcItem.bottom - item.rcItem.top, source, 0, 0, kUpdatePicture.width, kUpdatePicture.height,
             blend);
  SelectObject(source, old);
  DeleteDC(source);
}

void TWin32MainWindow::Forward(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    hooks.report_error(e.what());
  } catch (...) {
    hooks.report_error("Unknown error.");
  }
}

HWND TWin32MainWindow::EditOf(TFolderField field) const {
  return field == TFolderField::SettingsAndData ? EditFolderDocsKV : EditFolderKorvl;
}

std::string TWin32MainWindow::FolderText(TFolderField field) const { return TextOf(EditOf(field)); }

void TWin32MainWindow::SetFolderText(TFolderField field, const std::string& text) {
  SetTextOf(EditOf(field), text);
}

void TWin32MainWindow::SetStatusLine(const std::string& text, const std::string& hover_text) {
  SendMessageW(StatusBar1, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(WideText(text).c_str()));
  StatusHint.Set(hover_text);
}

void TWin32MainWindow::SetProgress(int percent) { SendMessageW(ProgressBar1, PBM_SETPOS, percent, 0); }

void TWin32MainWindow::AddListItem(const std::string& name) {
  SendMessageW(ListBox1, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideText(name).c_str()));
}

void TWin32MainWindow::SetStartButton(const std::string& caption, bool enabled) {
  SetTextOf(ButtonStart, caption);
  EnableWindow(ButtonStart, enabled);
}

void TWin32MainWindow::SetTitle(const std::string& title) { SetTextOf(window_, title); }

void TWin32MainWindow::SetCursor(TCursorShape shape) {
  hourglass_ = shape == TCursorShape::Hourglass;
  ::SetCursor(LoadCursorW(nullptr, hourglass_ ? IDC_WAIT : IDC_ARROW));
}

void TWin32MainWindow::PumpMessages() { PumpPendingMessages(window_); }

void TWin32MainWindow::ShowMessage(const std::string& text, bool over_window) {
  hooks.show_message(over_window ? window_ : nullptr, text);
}

bool TWin32MainWindow::BrowseForFolder(std::string& folder) {
  return hooks.browse_for_folder(window_, folder, "");
}

void TWin32MainWindow::ReportError(const std::string& text) { hooks.report_error(text); }

void TWin32MainWindow::EndProgram() { PostQuitMessage(0); }

void TWin32MainWindow::RunEnded(const std::string& outcome) {
  if (run_finished) run_finished(outcome);
}
