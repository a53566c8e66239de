#pragma once
#include <string>
#include <string_view>
#include <vector>

// A Windows program gets one command line and splits it itself, by the rules
// of the C runtime and CommandLineToArgvW: blanks separate arguments unless
// quoted, and backslashes count only before a double quote. These put the
// arguments into a line that splits back into exactly them.

// One argument, quoted and escaped only where it needs to be.
std::string QuoteArgument(std::string_view argument);
// The whole line; the program (args[0]) is split by simpler rules (no
// escapes: a name never holds a quote), so it is only quoted.
std::string JoinCommandLine(const std::vector<std::string>& args);
