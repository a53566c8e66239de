#pragma once
#include <string>

// The process's current folder; "." when it cannot be read.
std::string CurrentFolder();
