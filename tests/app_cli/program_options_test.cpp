// The command line: what each option asks for, and what the program prints
// and returns for the options that end it before its window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ProgramLog.h"
#include "app/ProgramOptions.h"
#include "app/RunOutcome.h"

namespace {

using ::testing::HasSubstr;

// Feeds the parser one command line after another and compares the action, the log file and the
// error. Two rules show only in the table: an argument that is not understood wins over a valid
// one beside it, so "--help --frob" is a usage error, and a refused line gives back no log file,
// even where "--log a.log" came before the bad option.
TEST(ProgramOptions, EachCommandLineAsksForItsAction) {
  using O = TProgramOptions;
  struct Case {
    std::vector<std::string> args;
    O::TAction action;
    std::string log_file;
    // Empty means that the parser must leave its error empty too, not that the error goes
    // unchecked.
    std::string error;  // a part of it
  } cases[] = {
      {{}, O::kUpdate, "", ""},
      {{"--help"}, O::kHelp, "", ""},
      {{"-h"}, O::kHelp, "", ""},
      {{"--version"}, O::kVersion, "", ""},
      {{"--log", "/var/log/kv update.log"}, O::kUpdate, "/var/log/kv update.log", ""},
      {{"--log=relative.log"}, O::kUpdate, "relative.log", ""},
      {{"--help", "--version"}, O::kHelp, "", ""},
      {{"--verify"}, O::kVerify, "", ""},
      {{"--verify", "now"}, O::kUsageError, "", "unexpected argument: now"},
      {{"--repair"}, O::kRepair, "", ""},
      // Anything else is refused, with the argument that was not understood.
      {{"--frob"}, O::kUsageError, "", "unknown option: --frob"},
      {{"--frob=1"}, O::kUsageError, "", "unknown option: --frob"},
      {{"-platform", "xcb"}, O::kUsageError, "", "unknown option: -platform"},
      {{"--log", "a.log", "-x"}, O::kUsageError, "", "unknown option: -x"},
      {{"--help", "--frob"}, O::kUsageError, "", "unknown option: --frob"},
      {{"update"}, O::kUsageError, "", "unexpected argument: update"},
      {{"--log"}, O::kUsageError, "", "log"},
      {{"--log="}, O::kUsageError, "", "--log needs a file name"},
      {{"--version=yes"}, O::kUsageError, "", "yes"},
  };
  for (const Case& c : cases) {
    // The parser takes the program's name as the first argument, as main receives it, so the
    // options start at the second.
    std::vector<std::string> args{"KVUpdate.exe"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(args));
    const TProgramOptions parsed = ParseProgramOptions(args);
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(parsed.log_file, c.log_file);
    if (c.error.empty())
      EXPECT_EQ(parsed.error, "");
    else
      EXPECT_THAT(parsed.error, HasSubstr(c.error));
  }
}

TEST(ProgramOptions, HelpAndVersionPrintAndEndWithSuccess) {
  const auto help = EarlyExitFor(ParseProgramOptions({"KVUpdate.exe", "--help"}));
  ASSERT_TRUE(help);
  EXPECT_EQ(help->status, 0);
  EXPECT_EQ(help->err, "");
  // The help must show that --log takes a value, hence the FILE after it.
  for (const char* option : {"--help", "--version", "--log FILE"}) EXPECT_THAT(help->out, HasSubstr(option));
  // Every exit status, by its number, and where the log goes.
  for (const TExitStatusMeaning& m : kExitStatusMeanings)
    EXPECT_THAT(help->out, HasSubstr("  " + std::to_string(int(m.status)) + "  " + m.meaning + "\n"));
  EXPECT_THAT(help->out, HasSubstr(DefaultLogFile()));

  const auto version = EarlyExitFor(ParseProgramOptions({"KVUpdate.exe", "--version"}));
  ASSERT_TRUE(version);
  EXPECT_EQ(version->status, 0);
  // KV_PROJECT_VERSION is a string literal that the compiler joins to its neighbours, so the whole
  // line is compared, with its newline.
  EXPECT_EQ(version->out, "Korvel Update " KV_PROJECT_VERSION "\n");
}

TEST(ProgramOptions, AnOptionNotUnderstoodIsAnErrorWithTheHelp) {
  const auto refused = EarlyExitFor(ParseProgramOptions({"KVUpdate.exe", "--frob"}));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, esUsage);
  // Nothing goes to the normal output. The message, a blank line and the full help are all error
  // text.
  EXPECT_EQ(refused->out, "");
  EXPECT_EQ(refused->err, "KVUpdate.exe: unknown option: --frob\n\n" + ProgramHelpText());
}

// No early exit means that the program carries on. Naming a log file does not change that.
TEST(ProgramOptions, AnUpdateGoesOnToTheWindow) {
  EXPECT_FALSE(EarlyExitFor(ParseProgramOptions({"KVUpdate.exe"})));
  EXPECT_FALSE(EarlyExitFor(ParseProgramOptions({"KVUpdate.exe", "--log", "x.log"})));
}

// The numbers are written out instead of the enumerators, so renumbering a status fails here. The
// check of the help text would not notice, as it takes its numbers from the same table.
TEST(ExitStatus, EachOutcomeHasItsOwnStatusButUpdatedAndNothingToDoShareSuccess) {
  EXPECT_EQ(ExitStatusOf(TRunOutcome::kUpdated), 0);
  EXPECT_EQ(ExitStatusOf(TRunOutcome::kNothingToDo), 0);
  EXPECT_EQ(ExitStatusOf(TRunOutcome::kFailed), 1);
  EXPECT_EQ(ExitStatusOf(TRunOutcome::kRefused), 3);
  EXPECT_EQ(ExitStatusOf(TRunOutcome::kCancelled), 4);
  // Status 2 belongs to no outcome of a run, as it comes from the command line alone. That is why
  // the outcomes above go from 1 to 3.
  EXPECT_EQ(int(esUsage), 2);
}

}  // namespace
