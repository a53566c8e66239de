#include "platform/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SplitCommandLine, SplitsAtBlanksOutsideQuotesWithoutEscapes) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"one", {"one"}},
      {"  a  b\tc\r\nd ", {"a", "b", "c", "d"}},
      // Quotes keep blanks together and vanish, also in the middle of a word.
      {R"("C:\Program Files\app.exe" -x)", {R"(C:\Program Files\app.exe)", "-x"}},
      {R"(pre"fix suf"fix)", {"prefix suffix"}},
      // No escapes: a backslash before a quote is ordinary and the quote still closes.
      {R"("C:\Folder\" next)", {R"(C:\Folder\)", "next"}},
      // A quoted blank is one argument made of a blank; empty quotes give an empty one.
      {R"(123 X "app" " " "/tmp/dl" comp.dll)", {"123", "X", "app", " ", "/tmp/dl", "comp.dll"}},
      {R"(a "" b)", {"a", "", "b"}},
      // An unclosed quote runs to the end of the line.
      {R"(a "b c)", {"a", "b c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << "line: [" << c.line << "]";
}

}  // namespace
