#pragma once
#include <memory>
#include <string>

#include "engine/EngineUI.h"

// The windows that live while a step runs, without border icons: the
// download progress window (300 x 110: a label at (10, 10), a bar at
// (10, 40) 264 wide, the caption "Downloading...") and the animation window
// of a program run (300 x 170: the system's file-copy animation at (10, 10),
// where it can be loaded, and the message below it).
std::unique_ptr<TProgressWindow> NewWin32ProgressWindow();
std::unique_ptr<TAnimationWindow> NewWin32AnimationWindow(const std::string& Caption,
                                                          const std::string& Message);

enum TStepWindowControl { idProgressLabel = 300, idProgressBar, idAnimation, idAnimationMessage };
