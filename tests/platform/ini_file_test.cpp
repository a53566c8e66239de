#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include "platform/TextDecoding.h"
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
