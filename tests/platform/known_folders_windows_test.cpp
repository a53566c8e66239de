#include <shlobj.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/KnownFolders.h"
#include "platform/windows/WideText.h"

namespace {

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WideText(path).c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so a missing path would pass
  // as a folder without the first test.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The system's own answers, asked independently of the code under test.
std::string KnownFolder(REFKNOWNFOLDERID id) {
  // The shell allocates this buffer and the caller frees it, also when the call fails. Freeing
  // null does nothing.
  PWSTR path = nullptr;
  std::string result;
  if (SHGetKnownFolderPath(id, 0, nullptr, &path) == S_OK) result = Utf8Text(path);
  CoTaskMemFree(path);
  return result;
}

TEST(KnownFoldersWindows, ShellFoldersAreTheSystemsOwn) {
  struct Case {
    const char* what;
    std::string got;
    REFKNOWNFOLDERID id;
  } cases[] = {
      {"Documents", DocumentsFolder().value_or(""), FOLDERID_Documents},
      {"local application data", LocalAppDataFolder(), FOLDERID_LocalAppData},
      {"user state (logs)", UserStateFolder(), FOLDERID_LocalAppData},
      {"program data", ProgramDataFolder(), FOLDERID_ProgramData},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got, KnownFolder(c.id)) << c.what;
    EXPECT_TRUE(IsFolder(c.got)) << c.what << ": " << c.got;
    EXPECT_NE(c.got.back(), '\\') << c.what;
  }
}

TEST(KnownFoldersWindows, TempFolderIsTheUsersOwnWithoutFinalBackslash) {
  const std::string temp = TempFolder();
  // Stops the test here, because back() needs at least one character.
  ASSERT_FALSE(temp.empty());
  EXPECT_NE(temp.back(), '\\');
  EXPECT_TRUE(IsFolder(temp)) << temp;
  // The same folder the runtime's own temporary-folder query names.
  std::wstring runtime = std::filesystem::temp_directory_path().wstring();
  // The library's answer may end in a backslash, which the function under test leaves off.
  if (runtime.ends_with(L'\\')) runtime.pop_back();
  EXPECT_EQ(Utf8Text(runtime), temp);
  // A user's own folder, not the machine's.
  EXPECT_EQ(temp.find(WindowsFolder()), std::string::npos) << temp;
}

TEST(KnownFoldersWindows, WindowsAndSystemFoldersMoveOnlyToAbsolutePaths) {
  wchar_t windows[MAX_PATH], system[MAX_PATH];
  ASSERT_NE(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH), 0u);
  EXPECT_EQ(WindowsFolder(), Utf8Text(windows));
  EXPECT_EQ(SystemFolder(), Utf8Text(system));

  struct Case {
    const char* value;
    bool taken;
  } cases[] = {
      {"D:\\Test\\Windows", true}, {"\\\\server\\share\\win", true}, {"relative\\win", false}, {"", false}};
  for (const auto& c : cases) {
    // On Windows an empty value removes the variable, so the last row tests the unset state.
    _putenv_s("KV_WINDOWS_FOLDER", c.value);
    _putenv_s("KV_SYSTEM_FOLDER", c.value);
    EXPECT_EQ(WindowsFolder(), c.taken ? std::string(c.value) : Utf8Text(windows)) << c.value;
    EXPECT_EQ(SystemFolder(), c.taken ? std::string(c.value) : Utf8Text(system)) << c.value;
  }
  _putenv_s("KV_WINDOWS_FOLDER", "");
  _putenv_s("KV_SYSTEM_FOLDER", "");
}

TEST(KnownFoldersWindows, NamesOutsideAsciiSurviveTheRoundTrip) {
  const std::string name =
      "Korvel \xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x81";  // é, €, and a pair of surrogates
  const std::wstring wide = WideText(name);
  // Counts UTF-16 units: 13 for the characters up to the last blank and 2 for the surrogate pair,
  // from 21 bytes of UTF-8.
  EXPECT_EQ(wide.size(), 15u);
  EXPECT_EQ(Utf8Text(wide), name);
}

}  // namespace
