#pragma once
#include <optional>

#include "app/ProgramOptions.h"

// What the command line asks for before any window: an option that only
// prints, --verify or --repair; none when the window's update is to run.
std::optional<TEarlyExit> CommandBeforeWindow(const TProgramOptions& options);

// Prints what an early exit has to say; its exit status.
int FinishEarly(const TEarlyExit& early);
