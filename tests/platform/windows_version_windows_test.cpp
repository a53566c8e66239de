/*
 * Runs the real version lookup on the system at hand. One test calls it in this process and
 * accepts any known name, as the host may be any Windows. The Wine tests copy a probe program
 * under a name of its own, write a version setting for that name to the registry, run the probe
 * and compare what it prints. The fixture's setup has to come first, because both the registry key
 * and the command are built from the names it makes.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/ProcessInfo.h"
#include "platform/WindowsVersionName.h"
#include "platform/windows/WideText.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace {

TEST(WindowsVersionWindows, TheRunningSystemHasANameOfTheTable) {
  const std::set<std::string> names{
      "Windows 95",    "Windows 98",
      "Windows 98 SE", "Windows ME",
      "Windows NT",    "Windows 2000",
      "Windows XP",    "Windows 2003",
      "Windows Vista", "Windows Server 2008",
      "Windows 7",     "Windows Server 2008R2",
      "Windows 8",     "Windows Server 2012",
      "Windows 8.1",   "Windows Server 2012R2",
      "Windows 10",    "Windows Server Preview",
  };
  const std::string name = SystemWindowsVersionName();
  // "Unknown" is not in the set, so a version the lookup cannot name fails here.
  EXPECT_TRUE(names.contains(name)) << name;
}

// Wine answers a program as the Windows version its settings give for that
// program's name: the probe, copied under a name of its own, names each one.
class WineVersions : public ::testing::Test {
 protected:
  void SetUp() override {
    // Wine's ntdll.dll exports this function and that of Windows does not, which tells the two
    // apart.
    if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) GTEST_SKIP() << "not under Wine";
    // The process number keeps test programs running at the same time from sharing a registry key.
    name_ = "kv_version_probe_" + std::to_string(GetCurrentProcessId()) + ".exe";
    probe_ = (dir_ / name_).string();
    ASSERT_TRUE(CopyFileW(WideText(OwnExecutableFolder() + "windows_version_probe.exe").c_str(),
                          WideText(probe_).c_str(), TRUE));
  }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, WideText(AppKey()).c_str()); }

  std::string AppKey() const { return "Software\\Wine\\AppDefaults\\" + name_; }

  // Failures come back as text in parentheses, which equals no expected name, so the caller's
  // comparison reports them.
  std::string NameAs(const char* wine_version) {
    const std::wstring value = WideText(wine_version);
    // The size is in bytes and includes the closing null: "win10" gives (5 + 1) * 2 = 12.
    if (RegSetKeyValueW(HKEY_CURRENT_USER, WideText(AppKey()).c_str(), L"Version", REG_SZ, value.c_str(),
                        DWORD((value.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
      return "(the setting cannot be written)";
    CommandResult r = RunCommand({probe_});
    if (r.exit_code != 0) return "(the probe failed: " + r.output + ")";
    while (!r.output.empty() && (r.output.back() == '\n' || r.output.back() == '\r')) r.output.pop_back();
    return r.output;
  }

  TempDir dir_;
  std::string name_, probe_;
};

TEST_F(WineVersions, EachSystemByItsName) {
  struct Case {
    const char* wine_version;
    const char* name;
  } cases[] = {
      {"win10", "Windows 10"},   // first asked, says 6.2
      {"win81", "Windows 8.1"},  // likewise
      {"win8", "Windows 8"},      {"win2008", "Windows Server 2008"},
      {"vista", "Windows Vista"}, {"win2003", "Windows 2003"},
      {"winxp", "Windows XP"},    {"win2k", "Windows 2000"},
      {"nt40", "Windows NT"},
  };
  for (const auto& c : cases) EXPECT_EQ(NameAs(c.wine_version), c.name) << c.wine_version;
}

}  // namespace
