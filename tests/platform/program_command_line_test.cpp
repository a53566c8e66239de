#include "platform/ProgramCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LaunchFromCommandLine, TrailingAppendBecomesOutputFileNotArguments) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
    const char* append_output;
  } cases[] = {
      // The patch step's line: glued to the last argument, a blank before the file.
      {"patcher.exe -v a.pat /x/app.exe>> /home/u/Documents/WUPDATE.LOG",
       {"patcher.exe", "-v", "a.pat", "/x/app.exe"},
       "/home/u/Documents/WUPDATE.LOG"},
      {"patcher.exe -v a.pat app.EXE >>WUPDATELOG", {"patcher.exe", "-v", "a.pat", "app.EXE"}, "WUPDATELOG"},
      {"prog a>>log", {"prog", "a"}, "log"},
      {R"(prog a >> "/my docs/WUPDATE.LOG")", {"prog", "a"}, "/my docs/WUPDATE.LOG"},
      {"prog a >> log  ", {"prog", "a"}, "log"},
      // Inside quotes ">>" is text.
      {R"(prog "a >> log")", {"prog", "a >> log"}, ""},
      {R"(prog a ">>" log)", {"prog", "a", ">>", "log"}, ""},
      // Not trailing, no file, or not exactly two: plain arguments.
      {"prog >> log more", {"prog", ">>", "log", "more"}, ""},
      {"prog a >>", {"prog", "a", ">>"}, ""},
      {R"(prog a >> "")", {"prog", "a", ">>", ""}, ""},
      {"prog >>> log", {"prog", ">>>", "log"}, ""},
      {"prog > log", {"prog", ">", "log"}, ""},
      // Only the last one redirects.
      {"prog a>>b >> log", {"prog", "a>>b"}, "log"},
      {"prog", {"prog"}, ""},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    const ProgramLaunch launch = LaunchFromCommandLine(c.line);
    EXPECT_EQ(launch.args, c.args) << "line: [" << c.line << "]";
    EXPECT_EQ(launch.append_output, c.append_output) << "line: [" << c.line << "]";
    EXPECT_EQ(launch.working_folder, "") << "line: [" << c.line << "]";
  }
}

}  // namespace
