#pragma once
#include <windows.h>

// Handles the messages waiting for this thread's windows, with the keyboard
// navigation of `window` (Tab between its controls). A request to end the
// message loop stays for the loop itself.
void PumpPendingMessages(HWND window);

// This thread's message loop, until a request to end it; the code it was given.
int RunMessageLoop(HWND window);
