#pragma once

// The window's own sizes, in pixels at 96 dpi, which both views lay out by.
constexpr int kClientWidth = 564;
constexpr int kClientHeight = 404;
constexpr int kListBoxWidth = 211;
constexpr int kProgressBarHeight = 17;
constexpr int kStatusBarHeight = 30;
constexpr int kListItemHeight = 13;
