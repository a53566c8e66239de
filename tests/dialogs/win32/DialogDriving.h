#pragma once
#include <windows.h>

#include <functional>
#include <thread>

#include "tests/support/windows/WindowDriver.h"

// Drives the modal windows that the test's own thread shows: Drive runs on a
// thread of its own meanwhile, finds the window, reads it and answers it. When
// it returns false (it found nothing to answer), every visible window of the
// test's thread is cancelled, so the modal call still comes back and the test
// fails instead of hanging. Read what Drive recorded after Join.
class TDialogDriver {
 public:
  explicit TDialogDriver(std::function<bool()> Drive)
      : shown_on_(GetCurrentThreadId()), thread_([this, Drive = std::move(Drive)] {
          if (!Drive()) CancelAll();
        }) {}
  ~TDialogDriver() { Join(); }
  TDialogDriver(const TDialogDriver&) = delete;
  TDialogDriver& operator=(const TDialogDriver&) = delete;

  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  void CancelAll() const {
    EnumThreadWindows(
        shown_on_,
        [](HWND w, LPARAM) {
          if (IsWindowVisible(w)) {
            PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
            PostMessageW(w, WM_COMMAND, IDNO, 0);
            PostMessageW(w, WM_COMMAND, IDOK, 0);
          }
          return TRUE;
        },
        0);
  }

  DWORD shown_on_;
  std::thread thread_;
};
