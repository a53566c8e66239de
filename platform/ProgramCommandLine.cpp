/*
 * Finds the last unquoted ">>" of a command line and splits the text on either side of it. When
 * what follows is not exactly one non-empty word, the line is split whole as plain arguments.
 */
#include "platform/ProgramCommandLine.h"

#include "platform/CommandLine.h"

namespace {

// Where the last ">>" outside double quotes begins (">" and ">>>" are not
// it); npos when there is none.
size_t LastAppendMark(std::string_view line) {
  size_t mark = std::string_view::npos;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && line[i] == '>') {
      const size_t run_end = line.find_first_not_of('>', i);
      const size_t run = (run_end == std::string_view::npos ? line.size() : run_end) - i;
      if (run == 2) mark = i;
      // Lands on the run's last '>' so that ++i leaves it: in "a>>>b" the run at 1 has length 3
      // and i goes to 3, then 4.
      i += run - 1;
    }
  }
  return mark;
}

}  // namespace

ProgramLaunch LaunchFromCommandLine(std::string_view line) {
  ProgramLaunch launch;
  const size_t mark = LastAppendMark(line);
  if (mark != std::string_view::npos) {
    std::vector<std::string> target = SplitCommandLine(line.substr(mark + 2));
    if (target.size() == 1 && !target[0].empty()) {
      launch.args = SplitCommandLine(line.substr(0, mark));
      launch.append_output = std::move(target[0]);
      return launch;
    }
  }
  launch.args = SplitCommandLine(line);
  return launch;
}
