#pragma once
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Reads and drives windows of another thread or program through the Win32
// API, as a person would see them: texts, states and places, not pixels.
// Nothing here waits on the window's own thread for long: a window that
// stops answering gives empty texts, not a test that hangs.
namespace window_driver {

using Wait = std::chrono::milliseconds;
inline constexpr Wait kWait{10000};

// Polls Condition until it holds or Within has passed; true when it held.
bool WaitUntil(const std::function<bool()>& Condition, Wait Within = kWait);

// The first visible top-level window that Matches, once one exists within
// the time; null when none came.
HWND FindTopLevel(const std::function<bool(HWND)>& Matches, Wait Within = kWait);
// By title, and by window class when one is given ("#32770": dialogs and
// message boxes).
HWND FindTopLevel(const std::string& Title, const std::string& Class = {}, Wait Within = kWait);
// True once Window is gone or hidden within the time.
bool WaitUntilGone(HWND Window, Wait Within = kWait);

// Direct and deeper children. ChildById is null when there is none.
HWND ChildById(HWND Parent, int Id);
// In their order among their siblings, which is the tab order of a dialog.
std::vector<HWND> ChildrenOfClass(HWND Parent, const std::string& Class);
// The first child of that class (any, when Class is empty) whose text is Text.
HWND ChildByText(HWND Parent, const std::string& Text, const std::string& Class = {});

std::string Text(HWND Window);  // WM_GETTEXT
std::string ClassName(HWND Window);
int Id(HWND Control);
std::vector<std::string> ListItems(HWND ListBox);  // LB_GETCOUNT, LB_GETTEXT
int ProgressPosition(HWND Bar);                    // PBM_GETPOS
bool IsEnabled(HWND Window);
bool IsVisible(HWND Window);
bool IsPassword(HWND Edit);  // ES_PASSWORD
bool IsDefaultButton(HWND Button);
// The control that has the keyboard focus on Window's thread; null when none.
HWND Focus(HWND Window);

SIZE ClientSize(HWND Window);
// Control's rectangle in Window's client coordinates.
RECT PlaceIn(HWND Window, HWND Control);
// Window's frame centred in the screen's work area, to the pixel.
bool IsCentredOnScreen(HWND Window);

// Posted, so that a click that opens a modal window does not hold the test.
void Click(HWND Button);  // BM_CLICK
void SetText(HWND Control, const std::string& Text);
// Escape or Enter as the keyboard gives it to the focused control of Window's
// thread; a dialog's message loop turns it into Cancel or its default button.
void PressEscape(HWND Window);
void PressEnter(HWND Window);
void Close(HWND Window);  // the close box: WM_SYSCOMMAND SC_CLOSE

}  // namespace window_driver
