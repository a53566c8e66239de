#pragma once
#include <string>

#include "platform/PlatformTypes.h"

// Full path of the running program (from /proc/self/exe).
std::string OwnExecutablePath();
// Its folder, ending in '/'.
std::string OwnExecutableFolder();
// Its file name (last path component).
std::string OwnExecutableName();
// The running program's process id.
TProcessId OwnProcessId();
