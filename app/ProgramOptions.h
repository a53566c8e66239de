#pragma once
#include <optional>
#include <string>
#include <vector>

// The program's command line: what it asks for, and the texts of the options
// that only print.
struct TProgramOptions {
  enum TAction { kUpdate, kHelp, kVersion, kVerify, kRepair, kUsageError };
  TAction action = kUpdate;
  std::string log_file;  // --log FILE; empty: the default log file
  std::string error;     // kUsageError: what was not understood
};

// The arguments as ProgramArguments gives them, the program's name first.
TProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments);

std::string ProgramVersionText();
// The usage, the options, the exit statuses and where the log goes by default.
std::string ProgramHelpText();

// An option that ends the program before its window: what to print on
// standard output and on standard error, and the exit status.
struct TEarlyExit {
  std::string out;
  std::string err;
  int status = 0;
};
// kVerify and kRepair are the caller's, who knows the settings and data folder
// (see InstallationVerify.h and InstallationRepair.h).
std::optional<TEarlyExit> EarlyExitFor(const TProgramOptions& options);
