#include "engine/ControlFileIni.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

#include "engine/VersionText.h"
#include "tests/support/TempDir.h"

namespace {

// The day number of a calendar day, written out so the tests do not lean on the code under test.
constexpr double k5April2024 = 45387;
constexpr double k21December2024 = 45647;

std::string Utf16(std::string_view ascii, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : ascii) {
    if (big_endian) out += '\0';
    out += c;
    if (!big_endian) out += '\0';
  }
  return out;
}

const char* kControlFile =
    "signature=before any section\n"
    "[UPDATE]\n"
    "  Signature  =  UpdateEngine \r\n"
    "\t\x01NewVersion=7.1\x02\r\n"
    "; date=01/01/2000\n"
    "date=21/12/2024\n"
    "descr=\"Release\"\n"
    "newsize=\n"
    "orphan line\n"
    "[application\n"
    "appupdate=yes\n"
    "[ Files ]\n"
    "count=0x2\n"
    "[file1]\n"
    "url=https://host/downloads/a\\b.zip\n"
    "targetdir={TMP}\\Korvl\n"
    "[update]\n"
    "date=01/01/2030\n";

TEST(ControlFileIni, FollowsTheControlFileSyntax) {
  auto ini = TControlFileIni::FromBytes(kControlFile);
  struct Case {
    const char *section, *key, *expected;
  } cases[] = {
      {"update", "signature", "UpdateEngine"},  // section in capitals, blanks around '=' trimmed
      {"Update", "newversion", "7.1"},          // control characters trimmed as well
      {"update", "date", "21/12/2024"},         // first of a repeated section, comments skipped
      {"update", "descr", "\"Release\""},       // quotes kept
      {"update", "newsize", ""},                // present and empty
      {"update", "orphan line", "<absent>"},    // a line without '=' carries no value
      {"", "signature", "<absent>"},            // lines before the first section are ignored
      // "[application" is no section header, so its key still belongs to [update].
      {"application", "appupdate", "<absent>"},
      {"update", "appupdate", "yes"},
      {"files", "count", "0x2"},
      {"file1", "url", "https://host/downloads/a\\b.zip"},
      {"eula", "file", "<absent>"},  // a missing section
  };
  for (const auto& c : cases)
    EXPECT_EQ(ini.ReadText(c.section, c.key, "<absent>"), c.expected) << c.section << "/" << c.key;
  EXPECT_FALSE(ini.HasSection("application"));
  EXPECT_TRUE(ini.HasSection("FILES"));
}

TEST(ControlFileIni, ReadsIntegersFlagsAndPaths) {
  auto ini = TControlFileIni::FromBytes(kControlFile);
  EXPECT_EQ(ini.ReadInteger("files", "count", 0), 2);
  EXPECT_EQ(ini.ReadInteger("update", "newsize", 0), 0);        // empty: the default
  EXPECT_EQ(ini.ReadInteger("update", "newchecksum", -1), -1);  // absent: the default
  EXPECT_FALSE(ini.ReadFlag("update", "appupdate", false));     // "yes" is not a number
  EXPECT_TRUE(ini.ReadFlag("file1", "preselect", true));
#ifdef _WIN32
  EXPECT_EQ(ini.ReadPath("file1", "targetdir"), "{TMP}\\Korvl");  // either delimiter serves there
#else
  EXPECT_EQ(ini.ReadPath("file1", "targetdir"), "{TMP}/Korvl");
#endif
  EXPECT_EQ(ini.ReadPath("file1", "url"), "https://host/downloads/a\\b.zip");  // addresses stay as written
  tfvi v = StrToVersion(ini.ReadText("update", "newversion"));
  EXPECT_EQ(v.versionms, 7 << 16 | 1);
  EXPECT_EQ(v.versionls, 0);
}

TEST(ControlFileIni, IntegerForms) {
  struct Case {
    const char* text;
    std::optional<int32_t> expected;
  } cases[] = {
      {"12", 12},
      {"0x2", 2},
      {"0X1f", 31},
      {"$10", 16},
      {"-5", -5},
      {"+7", 7},
      {"-$10", -16},
      {"$FFFFFFFF", -1},  // checksums may be written as their 32 bits
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"2147483648", std::nullopt},
      {"$100000000", std::nullopt},
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"$", std::nullopt},
      {"-", std::nullopt},
      {"1e3", std::nullopt},
      {"12abc", std::nullopt},
      {"0x1g", std::nullopt},
      {"1 2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseControlInteger(c.text), c.expected) << c.text;

  auto ini = TControlFileIni::FromBytes("[s]\nyes=1\nhex=$1\nno=2\nzero=0\nword=true\n");
  EXPECT_TRUE(ini.ReadFlag("s", "yes", false));
  EXPECT_TRUE(ini.ReadFlag("s", "hex", false));
  EXPECT_FALSE(ini.ReadFlag("s", "no", true));
  EXPECT_FALSE(ini.ReadFlag("s", "zero", true));
  EXPECT_TRUE(ini.ReadFlag("s", "word", true));  // not a number: the default
}

TEST(ControlFileIni, CountInHexadecimalNamesTheFileSections) {
  for (const char* count : {"0x2", "$10"}) {
    std::string text = std::string("[files]\ncount=") + count + "\n";
    for (int i = 1; i <= 16; ++i) text += "[file" + std::to_string(i) + "]\nurl=u" + std::to_string(i) + "\n";
    auto ini = TControlFileIni::FromBytes(text);
    int n = ini.ReadInteger("files", "count", 0);
    std::vector<std::string> urls;
    for (int i = 1; i <= n; ++i) urls.push_back(ini.ReadText("file" + std::to_string(i), "url"));
    ASSERT_EQ(urls.size(), std::string(count) == "0x2" ? 2u : 16u) << count;
    EXPECT_EQ(urls.back(), "u" + std::to_string(n));
  }
}

TEST(ControlFileIni, LineBreaks) {
  struct Case {
    const char *text, *expected;
  } cases[] = {
      {"Release 7.1\\nMaintenance release", "Release 7.1\rMaintenance release"},
      {"C:\\new", "C:\rew"},  // a folder name is split all the same
      {"a\\b\\\\c", "a\\b\\\\c"},
      {"\\\\n", "\\\r"},
      {"\\n\\n", "\r\r"},
      {"ends in \\", "ends in \\"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandLineBreaks(c.text), c.expected) << c.text;
  auto ini = TControlFileIni::FromBytes("[update]\ndescr=one\\ntwo\n");
  EXPECT_EQ(ini.ReadTextWithBreaks("update", "descr"), "one\rtwo");
}

TEST(ControlFileIni, DatesAndTimes) {
  TDateTimeForm dmy;  // dd/mm/yyyy and hh:nn
  TDateTimeForm mdy{.DateFormat = "mm/dd/yyyy"};
  TDateTimeForm iso{.DateFormat = "yyyy-mm-dd", .DateSeparator = '-', .TimeSeparator = '.'};
  struct Case {
    const char *date, *time;
    const TDateTimeForm& form;
    double expected;
  } cases[] = {
      {"05/04/2024", "", dmy, k5April2024},  // the 5th of April
      {"5/4/2024", "", dmy, k5April2024},
      {"05/04/24", "", dmy, k5April2024},  // two-digit years are 1950 to 2049
      {"04/05/2024", "", mdy, k5April2024},
      {"2024-04-05", "", iso, k5April2024},
      {"2024-04-05", "", dmy, kDayNumberOf1980},  // not in the form: 1 January 1980
      {"", "10:00", dmy, kDayNumberOf1980},
      {"31/02/2024", "", dmy, kDayNumberOf1980},
      {"29/02/2023", "", dmy, kDayNumberOf1980},
      {"05/04", "", dmy, kDayNumberOf1980},
      {"05/04/2024/1", "", dmy, kDayNumberOf1980},
      {"a5/04/2024", "", dmy, kDayNumberOf1980},
      {"21/12/2024", "10:00", dmy, k21December2024 + 10.0 / 24},
      {"21/12/2024", "10:00:36", dmy, k21December2024 + 0.41708333333333336},
      {"21/12/2024", "10:00 PM", dmy, k21December2024 + 22.0 / 24},
      {"21/12/2024", "12:00 am", dmy, k21December2024},
      {"21/12/2024", "25:00", dmy, k21December2024},  // a bad time adds nothing
      {"21/12/2024", "10:60", dmy, k21December2024},
      {"21/12/2024", "10", dmy, k21December2024},
      {"21/12/2024", "10.30", dmy, k21December2024},
      {"2024-12-21", "10.30", iso, k21December2024 + 10.5 / 24},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(ControlDateTime(c.date, c.time, c.form), c.expected) << c.date << " " << c.time;
}

TEST(ControlFileIni, DecodesEncodingsByMarkOrContent) {
  TempDir dir;
  const std::string text = "[update]\r\ndescr=caf\xE9\r\n";  // é in Windows-1252
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"utf16le.inf", Utf16(text, false)},
      {"utf16be.inf", Utf16(text, true)},
      {"cp1252.inf", text},
      {"utf8bom.inf", "\xEF\xBB\xBF[update]\ndescr=caf\xC3\xA9\n"},
      {"utf8.inf", "[update]\ndescr=caf\xC3\xA9\n"},
  };
  for (const auto& c : cases) {
    auto ini = TControlFileIni::Open(dir.Write(c.name, c.bytes));
    EXPECT_EQ(ini.ReadText("update", "descr"), "caf\xC3\xA9") << c.name;
  }
  // The Windows-1252 high range, where 0x80 is the euro sign.
  EXPECT_EQ(TControlFileIni::Open(dir.Write("euro.inf", "[s]\nk=\x80\n")).ReadText("s", "k"), "\xE2\x82\xAC");
}

TEST(ControlFileIni, UnreadableOrOversizedFilesHaveNoSections) {
  TempDir dir;
  EXPECT_FALSE(TControlFileIni::Open(dir / "absent.inf").HasSection("update"));
  EXPECT_FALSE(TControlFileIni::Open(dir.path()).HasSection("update"));  // a folder
  auto big = dir.Write("big.inf", "[update]\ndate=21/12/2024\n");
  std::filesystem::resize_file(big, TControlFileIni::kMaxControlFileBytes + 1);  // sparse, so cheap
  EXPECT_FALSE(TControlFileIni::Open(big).HasSection("update"));
  std::filesystem::resize_file(big, TControlFileIni::kMaxControlFileBytes);
  EXPECT_EQ(TControlFileIni::Open(big).ReadText("update", "date"), "21/12/2024");
  // Not an ini layout at all: nothing is found and every key takes its default.
  auto noise =
      TControlFileIni::FromBytes(std::string("\x7F"
                                             "ELF\0\0\x01=\x02",
                                             9));
  EXPECT_EQ(noise.ReadInteger("files", "count", 0), 0);
}

}  // namespace
