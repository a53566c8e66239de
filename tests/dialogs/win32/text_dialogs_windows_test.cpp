// The what's-new and licence dialogs on Windows: their layout and tab order,
// rich text shown as rich text and plain text as text, and how each answer
// comes out of the ways a person closes them.
#include <windows.h>

#include <richedit.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/dialogs/win32/TextDialogs.h"
#include "engine/dialogs/win32/Win32EngineUI.h"
#include "tests/dialogs/win32/DialogDriving.h"
#include "tests/support/windows/WindowDriver.h"

namespace wd = window_driver;

namespace {

// Both dialogs are modal, so ShowAndAnswer opens one on the test's thread while a driver thread
// finds it, copies it into a TSeenDialog with Read and closes it in the way the test chose. The
// tests then compare the copied layout, text and state, and the answer the call returned. The
// class name here tells Read whether the text box is a rich edit control, which decides if it may
// be sent rich edit messages.
constexpr char kRichEditClass[] = "RichEdit50W";
// Shown as rich text this reads "Plain Bold after." and then "Second" on a line of its own. Read
// relies on the word Bold standing at characters 6 to 9, so a change of wording here has to be
// matched there.
const char kRtf[] = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Plain {\\b Bold\\b0} after.\\par Second}";

TWhatsNewDialog WhatsNew(std::string text, bool rich) {
  return {"What's new", "Ok", "Cancel", std::move(text), rich};
}
TLicenceDialog Licence() { return {"Licence", "Ok", "I accept", "I do not accept", "Terms.", false}; }

// One record serves both dialogs. Members for controls a dialog does not have keep their zero,
// false or empty values: a licence has no Cancel button, and the what's-new dialog has no choices.
struct TSeenDialog {
  RECT frame{}, box{}, ok{}, cancel{}, accept{}, not_accept{};
  SIZE client{};
  std::string box_class, box_text, ok_text, cancel_text;
  bool centred = false, ok_default = false, ok_focused = false, bold_is_bold = false, wraps_inside = false,
       not_accept_checked = false, accept_checked = false;
  std::vector<int> tab_order;
};

// Tells whether the whole range is bold; to is the position after its last character. The mask bit
// is set only when the attribute is the same throughout the selection, so a partly bold range
// gives false. The box is left with this range selected.
bool IsBold(HWND box, LONG from, LONG to) {
  CHARRANGE range{from, to};
  // The message carries a pointer, which the control can follow because the driver's thread and
  // the dialog's thread are in one process.
  SendMessageW(box, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
  CHARFORMAT2W format{};
  // The control tells the versions of this structure apart by its size, so it has to be set before
  // the message is sent.
  format.cbSize = sizeof format;
  SendMessageW(box, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  return (format.dwMask & CFM_BOLD) && (format.dwEffects & CFE_BOLD);
}

// Called on the driver's thread before the dialog is answered, while its controls still exist and
// still show their starting state.
TSeenDialog Read(HWND dialog) {
  TSeenDialog seen;
  GetWindowRect(dialog, &seen.frame);
  seen.client = wd::ClientSize(dialog);
  seen.centred = wd::IsCentredOnScreen(dialog);
  HWND box = wd::ChildById(dialog, idTextBox);
  seen.box = wd::PlaceIn(dialog, box);
  seen.box_class = wd::ClassName(box);
  seen.box_text = wd::Text(box);
  if (_stricmp(seen.box_class.c_str(), kRichEditClass) == 0) {
    seen.bold_is_bold = IsBold(box, 6, 10);
    RECT format{}, inside{};
    // EM_GETRECT gives the area that lines are wrapped to. The client area leaves out the scroll
    // bar, so a right edge beyond it would let words run underneath the bar.
    SendMessageW(box, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    GetClientRect(box, &inside);
    seen.wraps_inside = format.right <= inside.right;
  }
  HWND ok = wd::ChildById(dialog, IDOK);
  seen.ok = wd::PlaceIn(dialog, ok);
  seen.ok_text = wd::Text(ok);
  seen.ok_default = wd::IsDefaultButton(ok);
  seen.ok_focused = wd::Focus(dialog) == ok;
  if (HWND cancel = wd::ChildById(dialog, IDCANCEL)) {
    seen.cancel = wd::PlaceIn(dialog, cancel);
    seen.cancel_text = wd::Text(cancel);
  }
  // The two choices come as a pair, so finding the first is taken to mean that both exist.
  if (HWND accept = wd::ChildById(dialog, idAccept)) {
    seen.accept = wd::PlaceIn(dialog, accept);
    seen.not_accept = wd::PlaceIn(dialog, wd::ChildById(dialog, idNotAccept));
    seen.accept_checked = IsDlgButtonChecked(dialog, idAccept) == BST_CHECKED;
    seen.not_accept_checked = IsDlgButtonChecked(dialog, idNotAccept) == BST_CHECKED;
  }
  // The controls' order among their siblings is the tab order. Of the two
  // choices only the selected one is a tab stop, as the system keeps radio buttons.
  for (HWND w = GetWindow(dialog, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
    seen.tab_order.push_back(wd::Id(w));
  return seen;
}

// Shows the dialog through Show; Act answers it once it has been read.
template <class Show>
auto ShowAndAnswer(const std::string& title, TSeenDialog& seen, const std::function<void(HWND)>& act,
                   Show show) {
  // The driver has to start first, because show blocks until the dialog is answered. It also notes
  // the current thread as the one whose windows it cancels, so show must run on this same thread.
  TDialogDriver driver([&] {
    HWND dialog = wd::FindTopLevel(title, "#32770");
    if (!dialog) return false;
    seen = Read(dialog);
    act(dialog);
    return wd::WaitUntilGone(dialog);
  });
  const auto result = show();
  // Once joined, seen is complete and can be read by the caller.
  driver.Join();
  return result;
}

TEST(Win32WhatsNew, LaysOutTheTextBoxAndButtonsInTheWindowsSizeAndShowsRichTextAsRichText) {
  TWin32EngineUI ui;
  TSeenDialog seen;
  const bool ok = ShowAndAnswer(
      "What's new", seen, [](HWND d) { wd::Click(wd::ChildById(d, IDOK)); },
      [&] { return ui.ShowWhatsNew(WhatsNew(kRtf, true)); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(seen.frame.right - seen.frame.left, 400);
  EXPECT_EQ(seen.frame.bottom - seen.frame.top, 400);
  EXPECT_TRUE(seen.centred);
  EXPECT_EQ(seen.box.left, 10);
  EXPECT_EQ(seen.box.top, 10);
  // Leaves a margin of 10 on either side. The height below leaves 10 above the box and 50 under it
  // for the gap and the buttons.
  EXPECT_EQ(seen.box.right - seen.box.left, seen.client.cx - 20);
  EXPECT_EQ(seen.box.bottom - seen.box.top, seen.client.cy - 60);
  EXPECT_EQ(seen.ok.top, seen.box.bottom + 10);
  // Two buttons of 75 with a gap of 10, set against the right edge of the box: if that is at 374,
  // OK runs from 214 to 289 and Cancel starts at 299.
  EXPECT_EQ(seen.ok.left, seen.box.right - 2 * 75 - 10);
  EXPECT_EQ(seen.cancel.top, seen.box.bottom + 10);
  EXPECT_EQ(seen.cancel.left, seen.box.right - 75);
  EXPECT_EQ(seen.ok_text, "Ok");
  EXPECT_EQ(seen.cancel_text, "Cancel");
  EXPECT_TRUE(seen.ok_default);
  EXPECT_TRUE(seen.ok_focused);
  // The text box comes last although it stands at the top, so the keyboard reaches the buttons
  // first.
  EXPECT_EQ(seen.tab_order, (std::vector<int>{IDOK, IDCANCEL, idTextBox}));
  EXPECT_STRCASEEQ(seen.box_class.c_str(), kRichEditClass);
  EXPECT_EQ(seen.box_text, "Plain Bold after.\r\nSecond");
  EXPECT_TRUE(seen.bold_is_bold);
  EXPECT_TRUE(seen.wraps_inside);  // no word under the scroll bar
}

TEST(Win32WhatsNew, APlainTextIsShownAsItIsWholeAndWithItsLineBreaks) {
  TWin32EngineUI ui;
  TSeenDialog seen;
  // Longer than an edit control takes by default.
  std::string tail;
  while (tail.size() < 40000) tail += "words ";
  // The text opens with a brace and a control word as rich text would, but the flag says plain,
  // and the flag has to win.
  ShowAndAnswer(
      "What's new", seen, [](HWND d) { wd::Click(wd::ChildById(d, IDOK)); },
      [&] { return ui.ShowWhatsNew(WhatsNew("{\\b not rtf}\rline two\n" + tail, false)); });
  EXPECT_STRCASEEQ(seen.box_class.c_str(), "Edit");
  // Comparing the whole text shows any cut: the tail alone has 40002 characters, 6667 times six.
  // The CR and the LF in the source must both arrive as CR LF.
  EXPECT_EQ(seen.box_text, "{\\b not rtf}\r\nline two\r\n" + tail);
}

// Escape also closes the dialog from inside the text box, where a reader
// who scrolled has the focus, rich or plain.
TEST(Win32WhatsNew, CancelEscapeAndTheCloseBoxRefuseTheText) {
  TWin32EngineUI ui;
  bool focus_in_text = true;
  const auto escape_in_text = [&](HWND d) {
    HWND box = wd::ChildById(d, idTextBox);
    // With TRUE the first parameter is a window handle, and the dialog moves the focus itself on
    // its own thread. The message is only posted, so the next line waits for the focus before
    // Escape is pressed.
    PostMessageW(d, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(box), TRUE);
    // Once this is false it stays false, so a failure in the plain box is not hidden by a later
    // success in the rich one.
    focus_in_text = focus_in_text && wd::WaitUntil([&] { return wd::Focus(d) == box; });
    wd::PressEscape(d);
  };
  struct Case {
    const char* how;
    std::function<void(HWND)> act;
    bool rich;
  };
  const Case cases[] = {
      {"Cancel", [](HWND d) { wd::Click(wd::ChildById(d, IDCANCEL)); }, false},
      {"Escape", [](HWND d) { wd::PressEscape(d); }, false},
      {"close box", [](HWND d) { wd::Close(d); }, true},
      {"Escape in the plain text", escape_in_text, false},
      {"Escape in the rich text", escape_in_text, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TSeenDialog seen;
    EXPECT_FALSE(ShowAndAnswer("What's new", seen, c.act,
                               [&] { return ui.ShowWhatsNew(WhatsNew(c.rich ? kRtf : "text", c.rich)); }));
  }
  EXPECT_TRUE(focus_in_text);
}

// Pressing OK without touching the choices must count as a refusal, because the dialog starts with
// the declining one selected.
TEST(Win32Licence, StartsDeclinedWithTheChoicesBesideEachOtherAndTheOkButtonRight) {
  TWin32EngineUI ui;
  TSeenDialog seen;
  const bool accepted = ShowAndAnswer(
      "Licence", seen, [](HWND d) { wd::Click(wd::ChildById(d, IDOK)); },
      [&] { return ui.ShowLicence(Licence()); });
  EXPECT_FALSE(accepted);
  EXPECT_TRUE(seen.not_accept_checked);
  EXPECT_FALSE(seen.accept_checked);
  EXPECT_EQ(seen.frame.right - seen.frame.left, 400);
  EXPECT_EQ(seen.ok.left, seen.box.right - 75);
  EXPECT_EQ(seen.ok.top, seen.box.bottom + 10);
  EXPECT_EQ(seen.accept.left, 10);
  EXPECT_EQ(seen.accept.top, seen.ok.top);
  // The first choice starts at 10, so this is a gap of 10 between them: if it is 120 wide it ends
  // at 130, and the second starts at 140.
  EXPECT_EQ(seen.not_accept.left, (seen.accept.right - seen.accept.left) + 20);
  EXPECT_EQ(seen.not_accept.top, seen.ok.top);
  EXPECT_GT(seen.not_accept.left, seen.accept.right);
  EXPECT_TRUE(seen.ok_focused);
  EXPECT_EQ(seen.tab_order, (std::vector<int>{IDOK, idAccept, idNotAccept, idTextBox}));
  EXPECT_EQ(seen.box_text, "Terms.");
}

// However the dialog closes, the choice selected at that moment decides.
TEST(Win32Licence, TheChoiceSelectedAsTheDialogClosesDecidesHoweverItCloses) {
  TWin32EngineUI ui;
  // Waits until the button really shows as selected, so that the dialog is not closed on the
  // earlier choice. If the selection never takes, the answer differs from the expected one and the
  // case fails.
  const auto choose = [](HWND d, int id) {
    wd::Click(wd::ChildById(d, id));
    wd::WaitUntil([&] { return IsDlgButtonChecked(d, id) == BST_CHECKED; });
  };
  struct Case {
    const char* how;
    std::function<void(HWND)> act;
    bool accepted;
  };
  // Unlike in the what's-new dialog, Escape and the close box do not refuse here: after accepting,
  // they still give true. The case that accepts and then declines shows that the last choice
  // counts.
  const Case cases[] = {
      {"accept, OK", [&](HWND d) { choose(d, idAccept), wd::Click(wd::ChildById(d, IDOK)); }, true},
      {"accept, close box", [&](HWND d) { choose(d, idAccept), wd::Close(d); }, true},
      {"accept, Escape", [&](HWND d) { choose(d, idAccept), wd::PressEscape(d); }, true},
      {"accept then decline, OK",
       [&](HWND d) { choose(d, idAccept), choose(d, idNotAccept), wd::Click(wd::ChildById(d, IDOK)); },
       false},
      {"untouched, close box", [](HWND d) { wd::Close(d); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TSeenDialog seen;
    EXPECT_EQ(ShowAndAnswer("Licence", seen, c.act, [&] { return ui.ShowLicence(Licence()); }), c.accepted);
  }
}

}  // namespace
