#pragma once
#include <string>
#include <vector>

// What DoRestart hands to the restart helper (engine/restart_helper).
struct TRestartRequest {
  long process_id = 0;  // the process the helper waits for
  bool logging = false;
  std::string program;     // to start at the end, or "null" for none
  std::string parameters;  // that program's parameters as one text (" " for none)
  std::string download_folder;
  std::string components;  // the appcomps words, blank-separated
};

// The text in double quotes when it holds a blank, as the command line has it.
std::string QuotedWhenBlank(const std::string& text);

// The program argument: "null" without AutoRestart; an absolute appname as it
// is; any other one below the current folder.
std::string RestartProgram(const std::string& app_name, const std::string& current_folder, bool auto_restart);

// The helper's command line as the status report shows it: the process, " L "
// or " X ", the program and a blank, the parameters, then blank, quote,
// folder, quote, blank and the components; the program and the parameters
// are quoted when they hold a blank.
std::string RestartCommandLine(const TRestartRequest& request);

// The helper's arguments after its own name: the same parts one by one, only
// the components split as a command line is. So that text's quoting holds no
// power: a double quote in a value cannot move the arguments after it.
std::vector<std::string> RestartArguments(const TRestartRequest& request);
