#pragma once
#include <string>
#include <vector>

struct CommandResult {
  int exit_code = -1;  // -1 when the program could not be run or was killed
  std::string output;  // standard output and standard error together
};

// Runs a program (looked up on PATH) with its arguments, without a shell.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& working_dir = {});
// True when a program of that name is on PATH.
bool HaveProgram(const std::string& name);
