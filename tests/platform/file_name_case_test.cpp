// File names matched without regard to case, as the host's file systems match them.
#include <gtest/gtest.h>

#include "platform/FileNameCase.h"

namespace {

TEST(FileNameCase, NamesAreFoundInTextWithoutRegardToCase) {
  struct Case {
    const char* text;
    const char* name;
    bool found;
  } cases[] = {
      {"tool.exe_NEW lib.dll_NEW", "Lib.DLL_new", true},
      {"tool.exe_NEW", "tool.exe_NEW", true},
      {"tool.exe_NEW", "other.exe_NEW", false},
      {"tool.exe_NEW", "", true},
      {"", "tool.exe_NEW", false},
      // Beyond ASCII only Windows's file systems fold letters; Linux's tell them apart.
#ifdef _WIN32
      {"\xC3\x84PFEL.EXE_NEW", "\xC3\xA4pfel.exe_new", true},  // Ä and ä
      {"\xD0\x9F\xD0\xA0\xD0\x9E\xD0\x93.DLL", "\xD0\xBF\xD1\x80\xD0\xBE\xD0\xB3.dll", true},  // Cyrillic
#else
      {"\xC3\x84PFEL.EXE_NEW", "\xC3\xA4pfel.exe_new", false},
      {"\xC3\x84PFEL.EXE_NEW", "\xC3\x84pfel.exe_new", true},
#endif
  };
  for (const Case& c : cases)
    EXPECT_EQ(ContainsFileNameIgnoringCase(c.text, c.name), c.found) << c.text << " / " << c.name;
}

}  // namespace
