// The login form on Windows: its layout, the masked password, the account
// it starts with, and each way it is answered.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/dialogs/win32/LoginDialog.h"
#include "engine/dialogs/win32/Win32EngineUI.h"
#include "tests/dialogs/win32/DialogDriving.h"
#include "tests/support/windows/WindowDriver.h"

namespace wd = window_driver;

namespace {

// A test shows the form on its own thread through ShowLogin, which blocks until the form is
// answered. A driver thread meanwhile finds the window by its title, types into it and closes it.
// Where the look of the form matters, Read first copies it into a TSeenForm, because the controls
// are gone once the form closes. The checks on that record come after Join, when the driver no
// longer writes to it.
struct TSeenForm {
  SIZE client{};
  std::string user_label, password_label, user, password, ok, cancel, notice;
  bool masked = false, ok_is_default = false, password_focused = false;
  wchar_t mask = 0;
  RECT user_edit{}, password_edit{}, ok_place{}, cancel_place{};
  bool centred = false;
};

// Runs on the driver's thread while the form is still open, and has to come before any typing or
// answer, since it records the form's starting state. SendMessageW waits for the form's thread to
// reply, which works because the modal call keeps handling messages there.
TSeenForm Read(HWND form) {
  TSeenForm seen;
  seen.client = wd::ClientSize(form);
  seen.centred = wd::IsCentredOnScreen(form);
  HWND user = wd::ChildById(form, idLoginUser), password = wd::ChildById(form, idLoginPassword);
  seen.user_label = wd::Text(wd::ChildById(form, idLoginUserLabel));
  seen.password_label = wd::Text(wd::ChildById(form, idLoginPasswordLabel));
  seen.user = wd::Text(user);
  seen.password = wd::Text(password);
  seen.masked = wd::IsPassword(password);
  // EM_GETPASSWORDCHAR gives zero when nothing is masked, so this shows which character hides the
  // text, not just that the field is a password field.
  seen.mask = static_cast<wchar_t>(SendMessageW(password, EM_GETPASSWORDCHAR, 0, 0));
  // Keyboard focus belongs to the thread that owns the form, not to the driver's, so it is asked
  // for through the form.
  seen.password_focused = wd::Focus(form) == password;
  seen.ok = wd::Text(wd::ChildById(form, IDOK));
  seen.cancel = wd::Text(wd::ChildById(form, IDCANCEL));
  seen.ok_is_default = wd::IsDefaultButton(wd::ChildById(form, IDOK));
  // The notice control may be absent. The string then stays empty, which is what the test without
  // a notice expects.
  if (HWND notice = wd::ChildById(form, idLoginNotice)) seen.notice = wd::Text(notice);
  seen.user_edit = wd::PlaceIn(form, user);
  seen.password_edit = wd::PlaceIn(form, password);
  seen.ok_place = wd::PlaceIn(form, wd::ChildById(form, IDOK));
  seen.cancel_place = wd::PlaceIn(form, wd::ChildById(form, IDCANCEL));
  return seen;
}

// The right and bottom of a RECT lie just outside it, so the differences are the full size: an
// edit from 104 to 297 is 193 wide.
void ExpectAt(const RECT& r, int left, int top, int width, int height) {
  EXPECT_EQ(r.left, left);
  EXPECT_EQ(r.top, top);
  EXPECT_EQ(r.right - r.left, width);
  EXPECT_EQ(r.bottom - r.top, height);
}

// The account goes in with a stored password, yet the field must start empty. The typed texts hold
// characters outside ASCII, so they also check that text survives the way into the form and back
// out as UTF-8.
TEST(Win32LoginForm, ShowsTheAccountWithAnEmptyMaskedPasswordAndOkTakesWhatWasTyped) {
  TWin32EngineUI ui;
  TSeenForm seen;
  TDialogDriver driver([&] {
    HWND form = wd::FindTopLevel("Connect to 127.0.0.1", "#32770");
    if (!form) return false;
    seen = Read(form);
    wd::SetText(wd::ChildById(form, idLoginUser), "j\u00f6rg");
    wd::SetText(wd::ChildById(form, idLoginPassword), "pw \u20ac");
    wd::PressEnter(form);
    // If the form ignores Enter, this gives false and the driver cancels the form, so ShowLogin
    // still returns.
    return wd::WaitUntilGone(form);
  });
  std::string user = "kvuser", password = "stored";
  const bool ok = ui.ShowLogin("Connect to 127.0.0.1", "", user, password);
  // Has to come before seen is read: the driver thread fills it, and joining makes those writes
  // visible here.
  driver.Join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(user, "j\u00f6rg");
  EXPECT_EQ(password, "pw \u20ac");

  EXPECT_EQ(seen.client.cx, 320);
  EXPECT_EQ(seen.client.cy, 189);
  EXPECT_TRUE(seen.centred);
  EXPECT_EQ(seen.user_label, "&User name: ");
  EXPECT_EQ(seen.password_label, "&Password:");
  EXPECT_EQ(seen.user, "kvuser");
  EXPECT_EQ(seen.password, "");
  EXPECT_TRUE(seen.masked);
  EXPECT_EQ(seen.mask, L'*');
  EXPECT_TRUE(seen.password_focused);  // the account is known
  EXPECT_EQ(seen.ok, "OK");
  EXPECT_EQ(seen.cancel, "Cancel");
  EXPECT_TRUE(seen.ok_is_default);
  EXPECT_EQ(seen.notice, "");
  ExpectAt(seen.user_edit, 104, 80, 193, 21);
  ExpectAt(seen.password_edit, 104, 112, 193, 21);
  ExpectAt(seen.ok_place, 144, 152, 75, 25);
  ExpectAt(seen.cancel_place, 224, 152, 75, 25);
}

TEST(Win32LoginForm, CancelEscapeAndTheCloseBoxLeaveTheAccountAsItWas) {
  TWin32EngineUI ui;
  const std::pair<const char*, std::function<void(HWND)>> ways[] = {
      {"Cancel", [](HWND f) { wd::Click(wd::ChildById(f, IDCANCEL)); }},
      {"Escape", [](HWND f) { wd::PressEscape(f); }},
      {"close box", [](HWND f) { wd::Close(f); }},
  };
  for (const auto& [how, act] : ways) {
    SCOPED_TRACE(how);
    // A lambda cannot capture a structured binding before C++20, so act is copied into a capture
    // of its own.
    TDialogDriver driver([&, act = act] {
      HWND form = wd::FindTopLevel("Connect", "#32770");
      if (!form) return false;
      // Typing first makes the test meaningful: if cancelling copied the fields back, password
      // would come out as "typed" instead of "stored".
      wd::SetText(wd::ChildById(form, idLoginPassword), "typed");
      act(form);
      return wd::WaitUntilGone(form);
    });
    std::string user = "kvuser", password = "stored";
    EXPECT_FALSE(ui.ShowLogin("Connect", "", user, password));
    driver.Join();
    EXPECT_EQ(user, "kvuser");
    EXPECT_EQ(password, "stored");
  }
}

// A refused password brings the form back with the reason above the fields.
TEST(Win32LoginForm, ANoticeShowsAboveTheFieldsWhichMoveDownForIt) {
  TWin32EngineUI ui;
  TSeenForm seen;
  TDialogDriver driver([&] {
    HWND form = wd::FindTopLevel("Connect", "#32770");
    if (!form) return false;
    seen = Read(form);
    wd::Click(wd::ChildById(form, IDCANCEL));
    return wd::WaitUntilGone(form);
  });
  std::string user, password;
  ui.ShowLogin("Connect", "The password was refused.\rTry again.", user, password);
  driver.Join();
  // The lone carriage return went in as a line break and is expected as the CR LF pair that
  // Windows controls break lines at.
  EXPECT_EQ(seen.notice, "The password was refused.\r\nTry again.");
  // The notice adds 30 to the height and pushes each row down by as much: the user name from 80 to
  // 110, the buttons from 152 to 182.
  EXPECT_EQ(seen.client.cy, 189 + 30);
  EXPECT_FALSE(seen.password_focused);  // no account yet: the user name first
  ExpectAt(seen.user_edit, 104, 110, 193, 21);
  ExpectAt(seen.cancel_place, 224, 182, 75, 25);
}

}  // namespace
