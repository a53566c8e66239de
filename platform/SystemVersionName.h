#pragma once
#include <string>

// The running system's name and version as a user would read it ("Debian
// GNU/Linux 12 (bookworm)", "Windows 10"); "Unknown" when it cannot be told.
std::string SystemVersionName();
