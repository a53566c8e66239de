#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The helper's command line, arguments numbered from 1 (its own name not
// counted): 1 the process to wait for, 2 "L" to log, 3 the program to start at
// the end or "null", 4 that program's parameters (a single blank for none),
// 5 the folder the components are in, 6 onward the components.
struct THelperArguments {
  pid_t wait_for = 0;  // 0 or below: nothing to wait for
  bool logging = false;
  std::string program;
  std::string parameters;
  std::string source_folder;  // ends in '/'
  std::vector<std::string> components;
};

// nullopt when argument 1 is not a decimal number: the helper then does
// nothing at all. An empty or missing argument 5 is the current folder.
std::optional<THelperArguments> ReadHelperArguments(const std::vector<std::string>& args,
                                                    const std::string& current_folder);

// An optional sign and decimal digits, the whole text, within the range of a pid.
std::optional<pid_t> ParseProcessId(std::string_view text);
