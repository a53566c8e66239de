#include "engine/dialogs/win32/Win32EngineUI.h"

#include <windows.h>

#include <exception>
#include <utility>

#include "engine/dialogs/win32/DialogFrame.h"
#include "engine/dialogs/win32/HtmlPage.h"
#include "engine/dialogs/win32/LoginDialog.h"
#include "engine/dialogs/win32/StepWindows.h"
#include "engine/dialogs/win32/TextDialogs.h"
#include "platform/windows/WideText.h"

using win32_dialogs::WindowsText;

namespace {

constexpr UINT kRunTask = WM_APP + 1;
constexpr wchar_t kMessagesClass[] = L"KvEngineUIMessages";

std::string ProgramName() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path, length);
  name = name.substr(name.find_last_of(L"\\/") + 1);
  return Utf8Text(name.substr(0, name.rfind(L'.')));
}

}  // namespace

// The hidden window of the UI's thread that runs posted tasks, one a message,
// in the order they were posted.
struct TWin32EngineUI::Messages {
  DWORD thread = GetCurrentThreadId();
  HWND window = nullptr;
  TErrorReport report;

  static LRESULT CALLBACK Proc(HWND w, UINT message, WPARAM wp, LPARAM lp) {
    if (message != kRunTask) return DefWindowProcW(w, message, wp, lp);
    auto* self = reinterpret_cast<Messages*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lp));
    // An exception must not unwind through the system's message dispatch.
    try {
      (*task)();
    } catch (const std::exception& e) {
      self->report(e.what());
    } catch (...) {
      self->report("An unknown error occurred.");
    }
    return 0;
  }

  explicit Messages(TErrorReport r) : report(std::move(r)) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kMessagesClass;
    RegisterClassW(&wc);  // a second UI finds it registered
    window =
        CreateWindowExW(0, kMessagesClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    if (window) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }

  ~Messages() {
    if (!window) return;
    // Tasks still queued are dropped with the window.
    MSG m;
    while (PeekMessageW(&m, window, kRunTask, kRunTask, PM_REMOVE))
      delete reinterpret_cast<std::function<void()>*>(m.lParam);
    DestroyWindow(window);
  }
};

TWin32EngineUI::TWin32EngineUI(std::string Title, TErrorReport Report)
    : title_(Title.empty() ? ProgramName() : std::move(Title)) {
  if (!Report) Report = [this](const std::string& message) { ShowError(message); };
  messages_ = std::make_unique<Messages>(std::move(Report));
}

TWin32EngineUI::~TWin32EngineUI() = default;

// Task-modal: a box with no owner disables every window of its thread.
int TWin32EngineUI::Box(const std::string& Text, unsigned Style) {
  return MessageBoxW(nullptr, WindowsText(Text).c_str(), WideText(title_).c_str(), Style | MB_TASKMODAL);
}

void TWin32EngineUI::ShowInformation(const std::string& Text) { Box(Text, MB_OK | MB_ICONINFORMATION); }

bool TWin32EngineUI::AskYesNo(const std::string& Text, TQuestionStyle Style) {
  return Box(Text, MB_YESNO | (Style == qsConfirmation ? MB_ICONQUESTION : MB_ICONINFORMATION)) == IDYES;
}

void TWin32EngineUI::ShowError(const std::string& Text) { Box(Text, MB_OK | MB_ICONERROR); }

bool TWin32EngineUI::ShowLogin(const std::string& Caption, const std::string& Notice, std::string& User,
                               std::string& Password) {
  return ShowWin32LoginForm(Caption, Notice, User, Password);
}

bool TWin32EngineUI::ShowWhatsNew(const TWhatsNewDialog& Dialog) { return ShowWin32WhatsNew(Dialog); }

bool TWin32EngineUI::ShowLicence(const TLicenceDialog& Dialog) { return ShowWin32Licence(Dialog); }

// The system's dialog fetches the page itself, through the system's settings.
void TWin32EngineUI::ShowHTMLPage(const std::string& URL, const TInternetOptions&) { ShowWin32HtmlPage(URL); }

std::unique_ptr<TProgressWindow> TWin32EngineUI::CreateProgressWindow() { return NewWin32ProgressWindow(); }

std::unique_ptr<TAnimationWindow> TWin32EngineUI::ShowAnimation(const std::string& Caption,
                                                                const std::string& Message) {
  return NewWin32AnimationWindow(Caption, Message);
}

// A run pumps once a block, thousands of times a second on a fast link: more
// often than a frame costs it drawing nobody sees, and a Stop is seen as soon.
void TWin32EngineUI::PumpMessages() {
  if (GetCurrentThreadId() != messages_->thread || !pump_pace_.Due()) return;
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      // The application's own loop ends on it.
      PostQuitMessage(static_cast<int>(m.wParam));
      return;
    }
    // The keyboard works in a window as in a dialog: Tab, Enter, Escape, mnemonics.
    HWND root = m.hwnd ? GetAncestor(m.hwnd, GA_ROOT) : nullptr;
    if (root && IsDialogMessageW(root, &m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

void TWin32EngineUI::RequestApplicationEnd() {
  if (GetCurrentThreadId() == messages_->thread)
    PostQuitMessage(0);
  else
    PostThreadMessageW(messages_->thread, WM_QUIT, 0, 0);
}

void TWin32EngineUI::Post(std::function<void()> Task) {
  auto task = std::make_unique<std::function<void()>>(std::move(Task));
  if (messages_->window && PostMessageW(messages_->window, kRunTask, 0, reinterpret_cast<LPARAM>(task.get())))
    task.release();
}
