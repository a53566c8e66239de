#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/DriveBus.h"
#include "platform/KnownFolders.h"
#include "platform/PathText.h"
#include "platform/ProcessInfo.h"
#include "tests/support/TempDir.h"

namespace {

// A drive letter that names no drive here; empty when all are taken.
std::string FreeDrive() {
  const DWORD drives = GetLogicalDrives();
  for (int i = 25; i >= 3; --i)
    if (!(drives & (1u << i))) return std::string(1, char('A' + i)) + ":\\";
  return {};
}

TEST(DriveBusWindows, LocalFoldersAreNeitherUsbNorNetwork) {
  TempDir dir;
  const std::string windows = WindowsFolder();
  const std::string cases[] = {
      windows,
      windows + "\\notepad.exe",
      "\\\\?\\" + windows,  // the long-name form
      Utf8Path(dir.path()),
      Utf8Path(dir.Write("KVUpdate.exe", "MZ")),
      OwnExecutablePath(),
      "KVUpdate.exe",  // in the current folder
  };
  for (const std::string& path : cases) {
    EXPECT_FALSE(IsOnNetworkFileSystem(path)) << path;
    EXPECT_NE(PathBusType(path), kBusTypeUsb) << path;
  }
  // The system folder's drive answers the query: a bus of its own, not the failure's 0.
  EXPECT_NE(PathBusType(windows), kBusTypeUnknown) << windows;
  EXPECT_EQ(PathBusType("\\\\?\\" + windows), PathBusType(windows));
}

TEST(DriveBusWindows, MissingPathsAnswerWithoutFailing) {
  const std::string windows = WindowsFolder();
  // A path that does not exist is on the drive it names.
  EXPECT_EQ(PathBusType(windows + "\\no\\such\\folder\\KVUpdate.exe"), PathBusType(windows));
  EXPECT_FALSE(IsOnNetworkFileSystem(windows + "\\no\\such\\folder\\KVUpdate.exe"));
  const std::string free_drive = FreeDrive();
  ASSERT_FALSE(free_drive.empty());
  for (const std::string& path : {free_drive, free_drive + "tools\\KVUpdate.exe", std::string()}) {
    EXPECT_EQ(PathBusType(path), kBusTypeUnknown) << path;
    EXPECT_FALSE(IsOnNetworkFileSystem(path)) << path;
  }
}

TEST(DriveBusWindows, NetworkPathsCountAsNetworkWithoutABus) {
  // Told by their form: no server is asked.
  for (const char* path : {"\\\\server\\share\\KVUpdate.exe", "//server/share/KVUpdate.exe",
                           "\\\\?\\UNC\\server\\share\\KVUpdate.exe",
                           "\\\\127.0.0.1\\c$\\tools\\KVUpdate.exe", "\\\\server\\share"}) {
    EXPECT_TRUE(IsOnNetworkFileSystem(path)) << path;
    EXPECT_EQ(PathBusType(path), kBusTypeUnknown) << path;
  }
}

}  // namespace
