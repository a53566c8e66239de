#pragma once
#include <string_view>

// The resource "UPD": the restart helper program, SZDD-compressed so that
// "wusetup.ex_" expands to "wusetup.exe". Built with the engine from
// engine/restart_helper (see engine/CMakeLists.txt).
std::string_view RestartHelperResource();
