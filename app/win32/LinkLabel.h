#pragma once
#include <windows.h>

#include <commctrl.h>

#include <string>

#include "app/win32/HoverText.h"

// A label that is one link: a SysLink control whose background turns white
// while the mouse is over it (transparent otherwise), with a hint on hover.
// Its parent hands it the control's notifications and colour requests.
class TWin32LinkLabel {
 public:
  TWin32LinkLabel() = default;
  TWin32LinkLabel(const TWin32LinkLabel&) = delete;
  TWin32LinkLabel& operator=(const TWin32LinkLabel&) = delete;
  ~TWin32LinkLabel();

  HWND Create(HWND parent, int id, const RECT& place, const std::string& caption, const std::string& hint);
  HWND Handle() const { return link_; }

  // Whether a notification is the link's being followed (a click, or Return on it).
  bool IsFollowed(const NMHDR& header) const;
  // The answer to WM_CTLCOLORSTATIC for the link.
  HBRUSH Background(HDC dc) const;

 private:
  static LRESULT CALLBACK Subclass(HWND window, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR self);
  void SetHovered(bool hovered);

  HWND link_ = nullptr;
  THoverText hint_;
  HBRUSH hover_brush_ = nullptr;
  bool hovered_ = false;
};
