#pragma once

// While it lives, a program without a session bus does not start one: the
// toolkit's accessibility bridge asks for the session bus as the window is
// made, and without an address the bus library runs dbus-launch, which costs
// a run its start-up time and, where it is missing, only fails. With no
// session bus there is no screen reader to find on one either. Programs the
// window starts later get the environment as it was.
class TNoBusLaunch {
 public:
  TNoBusLaunch();
  ~TNoBusLaunch();
  TNoBusLaunch(const TNoBusLaunch&) = delete;
  TNoBusLaunch& operator=(const TNoBusLaunch&) = delete;

 private:
  bool set_ = false;
};
