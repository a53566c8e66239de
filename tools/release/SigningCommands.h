#pragma once
#include <string>
#include <vector>

// kvrelease sign and resign, from their arguments (the subcommand first).
// Each returns its exit code; 2 means wrong usage, its reason on standard
// error. What they write goes to standard output.
int SignCommand(const std::vector<std::string>& args);
int ResignCommand(const std::vector<std::string>& args);
