#pragma once
#include <string>
#include <vector>

// The restart helper's whole run, `args` being its command line (args[0] its
// own name): waits until the application's process has ended, installs the
// components, starts the application again. The result means nothing.
int RunRestartHelper(const std::vector<std::string>& args);
