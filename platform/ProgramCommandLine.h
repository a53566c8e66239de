#pragma once
#include <string_view>

#include "platform/Process.h"

// A command line split by SplitCommandLine (CommandLine.h), where a trailing
// ">>FILE" or ">> FILE" outside double quotes is the shell's append
// redirection (no shell runs it, so it must not reach the program as
// arguments): "patcher.exe a.pat /x/app.exe>> /x/WUPDATE.LOG" gives the
// arguments {patcher.exe, a.pat, /x/app.exe} and appends to /x/WUPDATE.LOG.
// Anything else after the ">>", or none, leaves the text as plain arguments.
ProgramLaunch LaunchFromCommandLine(std::string_view line);
