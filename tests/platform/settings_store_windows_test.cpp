// The settings store on Windows is the registry: what it writes, the
// system's own reg.exe reads back, and the other way round.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/Process.h"
#include "platform/SettingsStore.h"
#include "tests/support/TempDir.h"

namespace {

using ::testing::HasSubstr;

// Gives each test a temporary folder for reg.exe's output and a registry key of its own under the
// current user. The store and reg.exe both work on that key, so each side's writes can be checked
// through the other.
class SettingsStoreWindows : public ::testing::Test {
 protected:
  // Runs after failed tests too, and takes the key with its subkeys.
  ~SettingsStoreWindows() override { RegDeleteTreeW(HKEY_CURRENT_USER, WideKey().c_str()); }
  // Widening char by char is enough because the key is plain ASCII.
  std::wstring WideKey() const { return std::wstring(key.begin(), key.end()); }

  // reg.exe's output; its exit code must be `code`.
  std::string Reg(std::vector<std::string> args, int code = 0) const {
    args.insert(args.begin(), "reg.exe");
    const ProgramOutcome run = RunAndWait({args, {}, (dir / "reg.out").string()});
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exit_code, code);
    std::string out = ReadFileBytes(dir / "reg.out");
    // Deleted so that the next call's output does not land behind this one's.
    DeleteFileW((dir / "reg.out").c_str());
    return out;
  }

  TempDir dir;
  // The process id keeps runs at the same time from sharing a key.
  const std::string key = "Software\\KorvelUpdateTest\\" + std::to_string(GetCurrentProcessId());
};

TEST_F(SettingsStoreWindows, ValuesWrittenAreTheRegistrysOwn) {
  EXPECT_FALSE(TSettingsKey::Open(SettingsRoot::CurrentUser, key, false));
  auto settings = TSettingsKey::Open(SettingsRoot::CurrentUser, key, true);
  ASSERT_TRUE(settings);
  // What is a section in the INI form is a subkey here: the values land in Korvel7 below the key.
  ASSERT_TRUE(settings->WriteStrings("Korvel7", {{"LastURLEntry", "https://updates.example/korvel/"},
                                                 {"Folder", "C:\\Program Files\\Korvel"}}));
  const std::string listed = Reg({"query", "HKCU\\" + key + "\\Korvel7"});
  // reg.exe separates name, type and data by four blanks.
  EXPECT_THAT(listed, HasSubstr("LastURLEntry    REG_SZ    https://updates.example/korvel/"));
  EXPECT_THAT(listed, HasSubstr("Folder    REG_SZ    C:\\Program Files\\Korvel"));

  // Names ignore case, as the registry's do; what reg.exe writes is read.
  Reg({"add", "HKCU\\" + key, "/v", "ProgramFilesDir", "/t", "REG_SZ", "/d", "D:\\Programs", "/f"});
  // An own value sits directly in the key, not in a subkey.
  EXPECT_EQ(settings->ReadOwnValue("programfilesdir"), "D:\\Programs");
  EXPECT_EQ(settings->ReadString("korvel7", "lasturlentry"), "https://updates.example/korvel/");
  EXPECT_EQ(settings->ReadString("Korvel7", "Missing"), std::nullopt);
  EXPECT_EQ(settings->ReadString("NoSuchSubkey", "Folder"), std::nullopt);

  EXPECT_TRUE(settings->DeleteValue("Korvel7", "Folder"));
  EXPECT_TRUE(settings->DeleteValue("Korvel7", "Folder"));  // gone already: still true
  // reg.exe exits with 1 when the value asked for is not there.
  EXPECT_THAT(Reg({"query", "HKCU\\" + key + "\\Korvel7", "/v", "Folder"}, 1),
              ::testing::Not(HasSubstr("REG_SZ")));
  // A ".." part is refused even when creating is allowed.
  EXPECT_FALSE(TSettingsKey::Open(SettingsRoot::CurrentUser, key + "\\..\\x", true));
}

}  // namespace
