#pragma once
#include <string>

// Starts `file` as a detached process in `working_folder` (the current folder
// when empty) and does not wait for it. An executable file (on Windows one
// named .exe or .com) runs with `parameters` split into arguments
// (platform/CommandLine.h); any other existing file is handed to the desktop's
// default handler (xdg-open; on Windows the program registered for its kind).
// True only when the process was started: a missing file, an unusable working
// folder or a failed start give false. Nothing is shown.
bool StartProgram(const std::string& file, const std::string& working_folder, const std::string& parameters);
