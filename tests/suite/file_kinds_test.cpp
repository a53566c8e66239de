/*
 * Pins down how a stored file name is classified for installing. BareName cuts off the folders,
 * ExtensionOf takes the ending from what is left, and ExtensionToExeType turns that into a kind
 * that belongs to the program set, the data set or neither. FileNameRule works beside this on
 * whole names and decides between installing, skipping and installing into the temporary folder.
 */
#include <gtest/gtest.h>

#include "suite/KV7_installable_files_types.h"

namespace {

TEST(FileKinds, ExtensionTableAndSets) {
  const Texetype program[] = {Texetype::exe, Texetype::dll, Texetype::bpl};
  const Texetype data[] = {Texetype::dat, Texetype::hlp, Texetype::cnt, Texetype::pdf,
                           Texetype::ini, Texetype::txt, Texetype::stp, Texetype::xml,
                           Texetype::tag, Texetype::rtf, Texetype::chm, Texetype::els};
  for (Texetype k : program) EXPECT_TRUE(ProgramFileKinds.Contains(k) && !DataFileKinds.Contains(k));
  for (Texetype k : data) EXPECT_TRUE(DataFileKinds.Contains(k) && !ProgramFileKinds.Contains(k));
  for (Texetype k : {Texetype::zipped, Texetype::res, Texetype::none})
    EXPECT_FALSE(DataFileKinds.Contains(k) || ProgramFileKinds.Contains(k));
  // Comparing the whole mask also catches a kind that joined the set by mistake but is not listed
  // above.
  EXPECT_EQ(ProgramFileKinds.Bits(), 0b111u);
  // Three program kinds, twelve data kinds, zipped and res make 17, so counting from 0 leaves 17
  // for none.
  EXPECT_EQ(int(Texetype::none), 17);
  // Each extension finds its own ordinal: the table and the enumeration agree.
  for (int i = 0; i < ExeTypeCount; ++i) {
    EXPECT_EQ(ExeTypeExtensions[size_t(i)].size(), 4u);
    EXPECT_EQ(ExtensionToExeType(ExeTypeExtensions[size_t(i)]), Texetype(i));
  }
}

TEST(FileKinds, ExtensionLookupLowerCasesAsciiOnly) {
  struct Case {
    const char* extension;
    Texetype kind;
  } cases[] = {
      {".EXE", Texetype::exe},    {".Dll", Texetype::dll},
      {".zip", Texetype::zipped}, {".TXT", Texetype::txt},
      {".res", Texetype::res},    {"exe", Texetype::none},    // no dot added
      {".exe ", Texetype::none},  {" .exe", Texetype::none},  // nothing trimmed
      {".ex", Texetype::none},    {".exee", Texetype::none},
      {"", Texetype::none},       {".", Texetype::none},
      {".doc", Texetype::none},   {".\xC3\x89XE", Texetype::none},  // non-ASCII letters are not mapped
  };
  for (const auto& c : cases) EXPECT_EQ(ExtensionToExeType(c.extension), c.kind) << '"' << c.extension << '"';
}

// Both slashes separate folders, and the last one of either sort decides: "a/b\\c.tar.gz" gives
// "c.tar.gz". The extension then starts at the last dot and includes it, here ".gz"; for ".." that
// is just ".".
TEST(FileKinds, BareNameAndExtension) {
  struct Case {
    const char *stored, *bare, *extension;
  } cases[] = {
      {"Main.exe", "Main.exe", ".exe"},
      {"bin/Main.exe", "Main.exe", ".exe"},
      {"bin\\sub/x.dll", "x.dll", ".dll"},
      {"a/b\\c.tar.gz", "c.tar.gz", ".gz"},
      {"docs/", "", ""},
      {"LICENSE", "LICENSE", ""},
      {"../..", "..", "."},
      {"x.exe ", "x.exe ", ".exe "},
      {".hidden", ".hidden", ".hidden"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BareName(c.stored), c.bare) << c.stored;
    // The extension is taken from the bare name, so a dot in a folder name cannot count.
    EXPECT_EQ(ExtensionOf(BareName(c.stored)), c.extension) << c.stored;
  }
}

// The second argument names a library to skip and the third the running program's own file.
// "options.ini" is skipped although neither argument mentions it, so that name is built into the
// rule.
TEST(FileKinds, FileNameRule) {
  using R = TFileNameRule;
  struct Case {
    const char* name;
    R rule;
  } cases[] = {
      {"options.ini", R::fnrSkip},
      {"Options.INI", R::fnrSkip},
      {"libextra.dll", R::fnrSkip},
      {"LIBEXTRA.DLL", R::fnrSkip},
      {"KVUpdate.exe", R::fnrInstallIntoTemp},
      {"kvupdate.EXE", R::fnrInstallIntoTemp},
      {"Main.exe", R::fnrInstall},
      {"README.TXT", R::fnrInstall},
      {"libextra.dll.bak", R::fnrInstall},  // whole names compare, not prefixes
      {"xKVUpdate.exe", R::fnrInstall},
      {"options.ini.txt", R::fnrInstall},
      {"\xC3\xA9.txt", R::fnrInstall},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FileNameRule(c.name, "libextra.dll", "KVUpdate.exe"), c.rule) << c.name;
  // Case is ignored for ASCII letters only.
  EXPECT_EQ(FileNameRule("\xC3\x89.exe", "libextra.dll", "\xC3\xA9.exe"), R::fnrInstall);
  // The skip rules win over the own-executable rule.
  EXPECT_EQ(FileNameRule("KVUpdate.exe", "kvupdate.exe", "KVUpdate.exe"), R::fnrSkip);
}

}  // namespace
