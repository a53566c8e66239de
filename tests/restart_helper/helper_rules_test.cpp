// The helper's small rules: its first argument, the kinds of component
// names, and the entries of an instruction file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>

#include "engine/restart_helper/ComponentInstall.h"
#include "engine/restart_helper/HelperArguments.h"
#include "engine/restart_helper/InstructionFile.h"

namespace {

// The whole text has to be a decimal number that fits pid_t: one sign and leading zeros pass ("+7"
// and "007" both give 7), while a blank on either side, a trailing letter or a second sign refuses
// it. 2147483648 is one more than a 32-bit int holds, so it is refused and not cut down to the
// limit.
TEST(HelperArguments, TheProcessIsADecimalNumberOrNothingHappens) {
  struct Case {
    const char* text;
    // Empty means refused, which keeps "0", a valid 0, apart from "", which is no number.
    std::optional<pid_t> pid;
  } cases[] = {
      {"12345", 12345}, {"0", 0},    {"-1", -1},   {"+7", 7},   {"007", 7},
      {"", {}},         {"abc", {}}, {"12x", {}},  {" 5", {}},  {"5 ", {}},
      {"+-1", {}},      {"-", {}},   {"0x10", {}}, {"$10", {}}, {"2147483648", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseProcessId(c.text), c.pid) << c.text;
}

TEST(HelperArguments, FoldersAndComponents) {
#ifdef _WIN32
  const std::string download = "C:\\Temp\\dl", current = "C:\\app", delimiter = "\\";
#else
  const std::string download = "/tmp/dl", current = "/app", delimiter = "/";
#endif
  // Arguments count by position: the process, the logging flag, two for the program, the source
  // folder, then components to the end of the list. The folder goes in without a closing delimiter
  // and has to come back with one.
  auto args =
      ReadHelperArguments({"wusetup.exe", "42", "L", "null", " ", download, "a_NEW", "b.inf"}, current);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->wait_for, 42);
  EXPECT_TRUE(args->logging);
  EXPECT_EQ(args->source_folder, download + delimiter);
  EXPECT_THAT(args->components, ::testing::ElementsAre("a_NEW", "b.inf"));
  // "l" is not "L"; a missing folder is the current one, not the root.
  args = ReadHelperArguments({"wusetup.exe", "42", "l"}, current);
  ASSERT_TRUE(args);
  EXPECT_FALSE(args->logging);
  EXPECT_EQ(args->source_folder, current + delimiter);
  EXPECT_EQ(args->program, "");
  EXPECT_TRUE(args->components.empty());
}

// The rule and the plainness are judged separately: "a/b_NEW" still gets the rule of its suffix
// although it is not plain, so a caller has to ask both. Names that fit no other rule, even the
// empty one, fall to kCompressed. A name fails as plain when it is empty, holds a slash, a
// backslash or "..", or when nothing but dots is left before "_NEW".
TEST(ComponentNames, TheFirstFittingRuleAndPlainNames) {
  struct Case {
    const char* name;
    TComponentRule rule;
    bool plain;
  } cases[] = {
      {"tool.exe_NEW", TComponentRule::kReplacementCopy, true},
      {"tool.exe_new", TComponentRule::kReplacementCopy, true},
      {"setup.inf_NEW", TComponentRule::kReplacementCopy, true},  // the suffix decides first
      {"abc_new_x_NEW", TComponentRule::kCompressed, true},       // "_NEW" twice
      {"abc_NEW.inf", TComponentRule::kInstructionFile, true},
      {"a.b.INF", TComponentRule::kInstructionFile, true},
      {"inf", TComponentRule::kCompressed, true},
      {"app.Pat", TComponentRule::kPatch, true},
      {"pack.cab", TComponentRule::kCabinet, true},
      {"run.exe", TComponentRule::kProgram, true},
      {"lib.dl_", TComponentRule::kCompressed, true},
      {"_NEW", TComponentRule::kReplacementCopy, false},
      {"._NEW", TComponentRule::kReplacementCopy, false},
      {".._NEW", TComponentRule::kReplacementCopy, false},
      {"a/b_NEW", TComponentRule::kReplacementCopy, false},
      {"a\\b.cab", TComponentRule::kCabinet, false},
      {"x..y.inf", TComponentRule::kInstructionFile, false},
      {".", TComponentRule::kCompressed, false},
      {"", TComponentRule::kCompressed, false},
      {".hidden", TComponentRule::kCompressed, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RuleForComponent(c.name), c.rule) << c.name;
    EXPECT_EQ(IsPlainComponentName(c.name), c.plain) << c.name;
  }
}

// Reading skips a leading blank, takes a sign and stops at the first character that is no digit: "
// 12abc" gives 12 and "0x10" gives 0. Unlike ParseProcessId, a number out of range is held at the
// nearest int limit.
TEST(InstructionFile, CountAsTheProfileReaderReadsIt) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {
      {"2", 2},
      {" 12abc", 12},
      {"-3", -3},
      {"+4", 4},
      {"abc", 0},
      {"", 0},
      {"99999999999", INT_MAX},
      {"-99999999999", INT_MIN},
      {"0x10", 0},
      {"2147483647", INT_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(ProfileInteger(c.text), c.value) << c.text;
}

// An entry exists when its FILE or its TARGET key does, so gaps are skipped and numbers above
// COUNT ignored. Key names match exactly apart from case: FILE01 is not entry 1. With COUNT at
// INT_MAX, a plain int loop up to and including it would overflow.
TEST(InstructionFile, EntriesUpToCountThatExist) {
  struct Case {
    const char* text;
    // A missing key leaves its part empty but keeps the spaces: "2 b " has no target and "4  t" no
    // file.
    std::vector<std::string> entries;  // "k file target"
  } cases[] = {
      {"[FILES]\nCOUNT=2\nFILE1=a_NEW\nTARGET1={APP}\\\nFILE2=b_NEW\nFILE3=c_NEW\n",
       {"1 a_NEW {APP}\\", "2 b_NEW "}},
      {"[files]\ncount=9\nfile2=b\ntarget4=t\n", {"2 b ", "4  t"}},
      {"[FILES]\nCOUNT=2147483647\nFILE1=a\n", {"1 a "}},
      {"[FILES]\nFILE1=a\n", {}},  // no COUNT: none
      {"[FILES]\nCOUNT=-1\nFILE1=a\n", {}},
      {"[FILES]\nCOUNT=3\nFILE01=zero\nFILE0=a\nFILEX=b\nFILE3=c\nFILE3=again\n", {"3 c "}},
      {"[OTHER]\nCOUNT=1\nFILE1=a\n", {}},
      {"[FILES]\nCOUNT=1\nCOUNT=5\nFILE1=a\nFILE2=b\n", {"1 a "}},  // the first COUNT counts
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& e : InstructionEntries(IniFile::FromText(c.text)))
      got.push_back(std::to_string(e.number) + " " + e.file + " " + e.target);
    EXPECT_EQ(got, c.entries) << c.text;
  }
}

}  // namespace
