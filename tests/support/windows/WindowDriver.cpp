/*
 * Finds windows by enumerating them, again and again until a time limit for top-level ones, then
 * reads and drives them through messages. Reads of text, list items and control state go through
 * Ask, which gives up on a window that does not reply. Clicks, keys and closing are posted and
 * return before the window has handled them, so a test follows them with WaitUntil or
 * WaitUntilGone. Texts are UTF-8 for the caller and UTF-16 towards Windows.
 */
#include "tests/support/windows/WindowDriver.h"

#include <commctrl.h>

#include <cstdlib>
#include <thread>

#include "platform/windows/WideText.h"

namespace window_driver {
namespace {

constexpr UINT kAnswerWithin = 5000;  // ms; a window that takes longer is taken as hung

// Gives -1 when the window did not reply in time, or is already taken as hung. Callers must tell
// that from a real result before using it as a length or as flags.
LRESULT Ask(HWND Window, UINT Message, WPARAM W = 0, LPARAM L = 0) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(Window, Message, W, L, SMTO_ABORTIFHUNG, kAnswerWithin, &result)) return -1;
  return static_cast<LRESULT>(result);
}

struct Search {
  // Only borrowed: the function must outlive the enumeration.
  const std::function<bool(HWND)>* matches;
  HWND found = nullptr;
};

// Returning FALSE ends the enumeration, so the first match is kept. The callers read `found` and
// not the enumeration's own result.
BOOL CALLBACK TakeFirstMatch(HWND Window, LPARAM Found) {
  auto* search = reinterpret_cast<Search*>(Found);
  if (!(*search->matches)(Window)) return TRUE;
  search->found = Window;
  return FALSE;
}

HWND FirstChild(HWND Parent, const std::function<bool(HWND)>& Matches) {
  Search search{&Matches};
  EnumChildWindows(Parent, TakeFirstMatch, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void PressKey(HWND Window, WPARAM Key) {
  HWND target = Focus(Window);
  if (!target) target = Window;
  PostMessageW(target, WM_KEYDOWN, Key, 1);
  // The key-up bits say the key was down before (30) and is now released (31); the low 1 is the
  // repeat count.
  PostMessageW(target, WM_KEYUP, Key, 1 | (1u << 30) | (1u << 31));
}

}  // namespace

bool WaitUntil(const std::function<bool()>& Condition, Wait Within) {
  const auto end = std::chrono::steady_clock::now() + Within;
  for (;;) {
    // Tested before the clock, so the condition is tried at least once even with no time given.
    if (Condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

HWND FindTopLevel(const std::function<bool(HWND)>& Matches, Wait Within) {
  const std::function<bool(HWND)> visible_match = [&](HWND w) { return IsWindowVisible(w) && Matches(w); };
  Search search{&visible_match};
  // The limit is checked between rounds only; one round over slow windows may run past it.
  WaitUntil(
      [&] {
        EnumWindows(TakeFirstMatch, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
      },
      Within);
  return search.found;
}

HWND FindTopLevel(const std::string& Title, const std::string& Class, Wait Within) {
  return FindTopLevel([&](HWND w) { return Text(w) == Title && (Class.empty() || ClassName(w) == Class); },
                      Within);
}

bool WaitUntilGone(HWND Window, Wait Within) {
  return WaitUntil([&] { return !IsWindow(Window) || !IsWindowVisible(Window); }, Within);
}

HWND ChildById(HWND Parent, int Id) {
  return FirstChild(Parent, [&](HWND w) { return GetDlgCtrlID(w) == Id; });
}

std::vector<HWND> ChildrenOfClass(HWND Parent, const std::string& Class) {
  std::vector<HWND> found;
  // Walks the direct children only, unlike FirstChild, which also goes into their children.
  for (HWND w = GetWindow(Parent, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
    if (ClassName(w) == Class) found.push_back(w);
  }
  return found;
}

HWND ChildByText(HWND Parent, const std::string& Text, const std::string& Class) {
  return FirstChild(Parent, [&](HWND w) {
    // The parameter Text hides the function, hence the qualified name. The class is compared
    // first, which spares other windows a message.
    return (Class.empty() || ClassName(w) == Class) && window_driver::Text(w) == Text;
  });
}

std::string Text(HWND Window) {
  const LRESULT length = Ask(Window, WM_GETTEXTLENGTH);
  if (length <= 0) return {};
  // One more for the terminating null, which WM_GETTEXT writes but does not count: "OK" needs 3
  // and returns 2, to which the text is then cut.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const LRESULT got = Ask(Window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return Utf8Text(text);
}

std::string ClassName(HWND Window) {
  wchar_t name[256];
  const int length = GetClassNameW(Window, name, 256);
  return length > 0 ? Utf8Text(std::wstring_view(name, length)) : std::string();
}

int Id(HWND Control) { return GetDlgCtrlID(Control); }

std::vector<std::string> ListItems(HWND ListBox) {
  std::vector<std::string> items;
  const LRESULT count = Ask(ListBox, LB_GETCOUNT);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = Ask(ListBox, LB_GETTEXTLEN, i);
    // At least one character, as even an empty item gets a terminating null. An item that cannot
    // be read stays as an empty text, so positions match the list box.
    std::wstring item(length > 0 ? static_cast<size_t>(length) + 1 : 1, L'\0');
    const LRESULT got = Ask(ListBox, LB_GETTEXT, i, reinterpret_cast<LPARAM>(item.data()));
    item.resize(got > 0 ? static_cast<size_t>(got) : 0);
    items.push_back(Utf8Text(item));
  }
  return items;
}

int ProgressPosition(HWND Bar) { return static_cast<int>(Ask(Bar, PBM_GETPOS)); }

bool IsEnabled(HWND Window) { return IsWindowEnabled(Window); }

bool IsVisible(HWND Window) { return IsWindowVisible(Window); }

bool IsPassword(HWND Edit) { return (GetWindowLongW(Edit, GWL_STYLE) & ES_PASSWORD) != 0; }

bool IsDefaultButton(HWND Button) {
  const LRESULT code = Ask(Button, WM_GETDLGCODE);
  // -1 has all bits set and would otherwise pass for a default button.
  return code != -1 && (code & DLGC_DEFPUSHBUTTON) != 0;
}

HWND Focus(HWND Window) {
  // Asks about the window's own thread; GetFocus would see only the caller's.
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(Window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

SIZE ClientSize(HWND Window) {
  RECT r{};
  GetClientRect(Window, &r);
  return {r.right - r.left, r.bottom - r.top};
}

RECT PlaceIn(HWND Window, HWND Control) {
  RECT r{};
  GetWindowRect(Control, &r);
  // The rectangle is converted as two points, its top left and bottom right corners.
  MapWindowPoints(HWND_DESKTOP, Window, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

bool IsCentredOnScreen(HWND Window) {
  RECT area{}, frame{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  GetWindowRect(Window, &frame);
  const auto off = [](LONG outer_from, LONG outer_to, LONG from, LONG to) {
    return std::abs((from - outer_from) - (outer_to - to));
  };
  // One pixel of difference is allowed because an odd remainder cannot be halved: margins of 300
  // and 301 still count as centred.
  return off(area.left, area.right, frame.left, frame.right) <= 1 &&
         off(area.top, area.bottom, frame.top, frame.bottom) <= 1;
}

void Click(HWND Button) { PostMessageW(Button, BM_CLICK, 0, 0); }

void SetText(HWND Control, const std::string& Text) {
  const std::wstring wide = WideText(Text);
  // Sent and not posted, since the text must stay in memory until the control has copied it.
  Ask(Control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

void PressEscape(HWND Window) { PressKey(Window, VK_ESCAPE); }

void PressEnter(HWND Window) { PressKey(Window, VK_RETURN); }

void Close(HWND Window) { PostMessageW(Window, WM_SYSCOMMAND, SC_CLOSE, 0); }

}  // namespace window_driver
