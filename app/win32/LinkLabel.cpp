#include "app/win32/LinkLabel.h"

#include "platform/windows/WideText.h"

namespace {

const COLORREF kHoverColour = RGB(255, 255, 255);
const COLORREF kHoverFontColour = RGB(0x80, 0x00, 0x80);  // purple

}  // namespace

TWin32LinkLabel::~TWin32LinkLabel() {
  if (link_) RemoveWindowSubclass(link_, Subclass, 0);
  if (hover_brush_) DeleteObject(hover_brush_);
}

HWND TWin32LinkLabel::Create(HWND parent, int id, const RECT& place, const std::string& caption,
                             const std::string& hint) {
  const std::wstring markup = L"<a>" + WideText(caption) + L"</a>";
  link_ =
      CreateWindowExW(0, WC_LINK, markup.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP, place.left, place.top,
                      place.right - place.left, place.bottom - place.top, parent,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  if (!link_) return nullptr;
  hover_brush_ = CreateSolidBrush(kHoverColour);
  SetWindowSubclass(link_, Subclass, 0, reinterpret_cast<DWORD_PTR>(this));
  hint_.Create(parent, link_, hint);
  return link_;
}

bool TWin32LinkLabel::IsFollowed(const NMHDR& header) const {
  return header.hwndFrom == link_ && (header.code == NM_CLICK || header.code == NM_RETURN);
}

HBRUSH TWin32LinkLabel::Background(HDC dc) const {
  if (!hovered_) {
    SetBkMode(dc, TRANSPARENT);
    return GetSysColorBrush(COLOR_BTNFACE);
  }
  SetBkColor(dc, kHoverColour);
  SetTextColor(dc, kHoverFontColour);
  return hover_brush_;
}

void TWin32LinkLabel::SetHovered(bool hovered) {
  if (hovered == hovered_) return;
  hovered_ = hovered;
  if (hovered) {
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof track;
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = link_;
    TrackMouseEvent(&track);
  }
  InvalidateRect(link_, nullptr, TRUE);
}

LRESULT CALLBACK TWin32LinkLabel::Subclass(HWND window, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                                           DWORD_PTR self) {
  auto* label = reinterpret_cast<TWin32LinkLabel*>(self);
  if (message == WM_MOUSEMOVE) label->SetHovered(true);
  if (message == WM_MOUSELEAVE) label->SetHovered(false);
  return DefSubclassProc(window, message, w, l);
}
