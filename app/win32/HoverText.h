#pragma once
#include <windows.h>

#include <string>

// A text shown while the mouse rests on a control: a tooltip of its own.
class THoverText {
 public:
  THoverText() = default;
  THoverText(const THoverText&) = delete;
  THoverText& operator=(const THoverText&) = delete;
  ~THoverText();

  // For `control`, a child of `owner`.
  void Create(HWND owner, HWND control, const std::string& text);
  void Set(const std::string& text);

 private:
  HWND tip_ = nullptr;
  HWND owner_ = nullptr;
  HWND control_ = nullptr;
};
