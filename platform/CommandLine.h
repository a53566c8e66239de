#pragma once
#include <string>
#include <string_view>
#include <vector>

// Splits a command line into arguments: blanks and control characters outside
// double quotes separate arguments; a double quote opens or closes a quoted
// stretch and is dropped; there is no escape character, so "\" is ordinary.
// A token made only of quotes ("") is an empty argument.
std::vector<std::string> SplitCommandLine(std::string_view line);
