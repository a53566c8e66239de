#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/AsciiText.h"
#include "platform/TextDecoding.h"
#include "tests/support/CollidingSectionNames.h"
#include "tests/support/TempDir.h"

namespace {

const char* kSample =
    "key=before any section\n"
    "[Settings]\n"
    "  Folder  =  /data/korvel  \r\n"
    "; folder=/commented\n"
    "   ;folder=/indented comment\n"
    "novalue\n"
    "folder=/second occurrence\n"
    "[ Other ]\n"
    "empty=\n"
    "[settings]\n"
    "later=only in a repeated section\n";

TEST(IniFile, LooksUpByTheSystemsRules) {
  IniFile ini = IniFile::FromText(kSample);
  struct Case {
    const char *section, *key, *expected;
  } cases[] = {
      {"Settings", "folder", "/data/korvel"},  // trimmed, first occurrence wins
      {"SETTINGS", "FOLDER", "/data/korvel"},  // names ignore case
      {" settings ", " folder", "/data/korvel"},
      {"Other", "empty", ""},
      {"other", "missing", "default"},
      {"Settings", "novalue", "default"},  // a line without '=' is no key
      {"Settings", "later", "default"},    // a repeated section is not looked into
      {"", "key", "default"},              // lines before the first section are ignored
      {"Nowhere", "folder", "default"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.expected) << c.section << "/" << c.key;
  EXPECT_TRUE(ini.HasSection("OTHER"));
  ASSERT_EQ(ini.Sections().size(), 3u);
  EXPECT_EQ(ini.Sections()[1].name, "Other");
}

TEST(IniFile, EveryKindOfLineEnd) {
  for (const char* end : {"\n", "\r\n", "\r", "\n\r"}) {
    std::string text;
    for (const char* line : {"[A]", "k=1", "[B]", "k=2", "j=3"}) text += std::string(line) + end;
    text += "last=no line end";
    IniFile ini = IniFile::FromText(text);
    EXPECT_EQ(ini.ReadString("a", "k"), "1") << ::testing::PrintToString(end);
    EXPECT_EQ(ini.ReadString("b", "k"), "2") << ::testing::PrintToString(end);
    EXPECT_EQ(ini.ReadString("b", "j"), "3") << ::testing::PrintToString(end);
    EXPECT_EQ(ini.ReadString("b", "last"), "no line end") << ::testing::PrintToString(end);
  }
  EXPECT_TRUE(IniFile::FromText("").Sections().empty());
}

TEST(IniFile, ManySectionsEachFoundByItsName) {
  std::string text;
  for (int n = 1; n <= 1000; ++n) text += "[Sect" + std::to_string(n) + "]\nn=" + std::to_string(n) + "\n";
  text += "[SECT7]\nn=repeated\n";
  IniFile ini = IniFile::FromText(text);
  for (int n = 1; n <= 1000; ++n)
    ASSERT_EQ(ini.ReadString("sect" + std::to_string(n), "N"), std::to_string(n));
  EXPECT_FALSE(ini.HasSection("sect0"));
  EXPECT_FALSE(ini.HasSection("sect1001"));
  // Values are views into the text the IniFile keeps: they survive a move, short texts too.
  IniFile moved = std::move(ini);
  EXPECT_EQ(moved.ReadString("Sect999", "n"), "999");
  std::optional<IniFile> held = IniFile::FromText("[s]\nk=v\n");
  IniFile taken = std::move(*held);
  held.reset();
  EXPECT_EQ(taken.ReadString("s", "k"), "v");
  EXPECT_EQ(taken.Sections()[0].entries[0].second, "v");
}

// Names that share their first bytes are told apart where they differ; only
// ASCII letters fold.
TEST(IniFile, NamesThatDifferLateOrOnlyInCase) {
  IniFile ini = IniFile::FromText(
      "[Common beginning of a long name 1]\nk=1\n"
      "[COMMON BEGINNING OF A LONG NAME 2]\nk=2\n"
      "[common beginning of a long name]\nk=short\n"
      "[common beginning of a long name 1]\nk=repeated\n"
      "[Gr\xC3\xB6\xC3\x9F"
      "e]\nk=utf-8\n"
      "[\x7F]\nk=del\n");
  struct Case {
    const char *section, *expected;
  } cases[] = {
      {"common beginning of a long name 1", "1"},
      {"Common Beginning Of A Long Name 2", "2"},
      {"COMMON BEGINNING OF A LONG NAME", "short"},
      {"common beginning of a long name 3", "-"},
      {"common beginning of a long nam", "-"},
      {"GR\xC3\xB6\xC3\x9F"
       "E",
       "utf-8"},
      {"GR\xC3\x96\xC3\x9F"
       "E",
       "-"},  // only ASCII letters fold
      {"\x7F", "del"},
      {"", "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(ini.ReadString(c.section, "k", "-"), c.expected) << c.section;
}

// Names a server can aim at a hash table (all on one slot of the table the
// reader once kept) are found like any others, and of repeated ones the first.
TEST(IniFile, SectionNamesAimedAtAHashTable) {
  const size_t count = 20000;
  std::vector<std::string> names = CollidingSectionNames(count + 100);
  ASSERT_EQ(names.size(), count + 100);
  // The fixture is what it claims: distinct names on one slot of the old table.
  ASSERT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  for (const auto& name : names)
    ASSERT_EQ(colliding_names::OldSectionHash(name) & (colliding_names::OldSlotCount(count + 100) - 1), 0u);

  std::string text;
  for (size_t i = 0; i < count; ++i) text += "[" + names[i] + "]\nn=" + std::to_string(i) + "\n";
  for (size_t i = 0; i < count; i += 7) text += "[" + ToUpperAscii(names[i]) + "]\nn=repeated\nlater=1\n";
  IniFile ini = IniFile::FromText(text);
  ASSERT_EQ(ini.Sections().size(), count + (count + 6) / 7);
  for (size_t i = 0; i < count; ++i) {
    const IniFile::Section* found = ini.FindSection(ToUpperAscii(names[i]));
    ASSERT_EQ(found, &ini.Sections()[i]) << names[i];
    ASSERT_EQ(ini.ReadString(names[i], "n"), std::to_string(i));
    ASSERT_EQ(ini.ReadString(names[i], "later", "none"), "none");
  }
  for (size_t i = count; i < names.size(); ++i) EXPECT_FALSE(ini.HasSection(names[i])) << names[i];
  EXPECT_FALSE(ini.HasSection(names[0] + "x"));
  EXPECT_FALSE(ini.HasSection(names[0].substr(1)));
}

TEST(IniFile, LoadsEncodedFilesAndReportsMissingOnes) {
  TempDir dir;
  EXPECT_FALSE(IniFile::Load(dir / "absent.ini"));
  // UTF-16LE with byte-order mark.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("[S]\r\nk=v\xE9")) utf16 += c, utf16 += '\0';
  auto ini = IniFile::Load(dir.Write("u16.ini", utf16));
  ASSERT_TRUE(ini);
  EXPECT_EQ(ini->ReadString("s", "K"), "v\xC3\xA9");
  // No mark and not UTF-8: Windows-1252, where 0x80 is the euro sign.
  ini = IniFile::Load(dir.Write("cp.ini", "[S]\nk=\x80 5\n"));
  EXPECT_EQ(ini->ReadString("S", "k"), "\xE2\x82\xAC 5");
}

TEST(TextDecoding, KeepsValidUtf8AndRejectsOverlongForms) {
  EXPECT_EQ(DecodeTextBytes("\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F"), "Gr\xC3\xBC\xC3\x9F");
  EXPECT_TRUE(IsValidUtf8("\xF0\x9F\x98\x80"));
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));      // overlong '/'
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(IsValidUtf8("\xE2\x82"));      // cut short
}

}  // namespace
