#pragma once
#include <string>
#include <vector>

// kvrelease publish and verify, from their arguments (the subcommand's name
// first) to the exit code; 2 for wrong usage, which the caller answers with
// the usage text.
int PublishCommand(const std::vector<std::string>& args);
// The password of --account comes from KVRELEASE_PASSWORD, else from a
// prompt on the terminal; never from the command line.
int VerifyCommand(const std::vector<std::string>& args);
