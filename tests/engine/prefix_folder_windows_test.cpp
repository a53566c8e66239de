// The form of a prefix folder on Windows, where drive paths and '\' are the
// rule (Linux's own table is in locations_test), and paths of a control file
// that keep either delimiter there.
#include <gtest/gtest.h>

#include "engine/ControlFileIni.h"
#include "engine/PrefixScan.h"

namespace {

TEST(PrefixFolderWindows, DrivePathsLoseTheirFinalDelimiterOthersEndInADot) {
  struct Case {
    const char *folder, *normalized;
  } cases[] = {
      {"C:\\Windows", "C:\\Windows"},
      {"C:\\Tools\\", "C:\\Tools"},
      {"C:/Tools/", "C:/Tools"},
      {"C:\\", "C:\\."},
      {"C:", "C:\\."},
      {"\\\\server\\share", "\\\\server\\share\\."},
      {"", "."},
      {"relative", "relative\\."},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizePrefixFolder(c.folder), c.normalized) << c.folder;
}

TEST(PrefixFolderWindows, PathsKeepTheirDelimitersAsWritten) {
  for (const char* path : {"C:\\Tools\\sub", "C:/Tools/sub", "{APP}\\lib/x64", "\\\\server\\share"})
    EXPECT_EQ(UsePlatformSeparators(path), path);
}

}  // namespace
