#pragma once
#include <string>
#include <vector>

// kvrelease publish, from its arguments (the subcommand's name first) to the
// exit code; 2 for wrong usage, which the caller answers with the usage text.
int PublishCommand(const std::vector<std::string>& args);
