#pragma once
#include <string>

// The login form, modal on the calling thread: client area 320 x 189 (a
// notice makes it taller), a banner, the user name (starting as User) and
// the masked password (starting empty), OK the default button, Cancel,
// Escape and the close box cancelling. True on OK, with the entered texts
// in User and Password; otherwise both stay as they were.
bool ShowWin32LoginForm(const std::string& Caption, const std::string& Notice, std::string& User,
                        std::string& Password);

// The controls' ids, for whoever reads the form.
enum TLoginControl {
  idLoginBanner = 100,
  idLoginNotice,
  idLoginUserLabel,
  idLoginUser,
  idLoginPasswordLabel,
  idLoginPassword
};
