#pragma once
#include <string>
#include <vector>

// The arguments the program was started with, its own name first, in UTF-8.
// On Windows main()'s narrow arguments are in the ANSI code page, which cannot
// hold every file name, so they are read from the wide command line there.
std::vector<std::string> ProgramArguments(int argc, char** argv);
