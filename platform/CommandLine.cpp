/*
 * One pass over the characters builds the arguments, with two flags for open quotes and started
 * tokens.
 */
#include "platform/CommandLine.h"

namespace {

bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  std::string current;
  bool in_token = false;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      in_token = true;
    } else if (!quoted && IsSeparator(c)) {
      if (in_token) args.push_back(std::move(current));
      current.clear();
      in_token = false;
    } else {
      current.push_back(c);
      in_token = true;
    }
  }
  // With an unclosed quote, the rest of the line, blanks included, has become part of this last
  // argument.
  if (in_token) args.push_back(std::move(current));
  return args;
}
