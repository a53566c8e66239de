#pragma once
#include <string>
#include <vector>

// kvrelease keys make and keys sign, from their arguments ("keys" first).
// Returns the exit code; 2 means wrong usage, its reason on standard error.
int KeysCommand(const std::vector<std::string>& args);
