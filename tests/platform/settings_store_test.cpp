/*
 * Checks the settings store where keys are INI files: how a root and key path become a file name,
 * and how values are read, written and deleted in it. The tests steer the store through
 * environment variables that name the configuration folders, each pointed at a temporary folder
 * when files are really touched. Most then open a key, change it and compare the exact bytes on
 * disk. The guards restore the environment when they go out of scope, innermost first, so they can
 * be nested.
 */
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace {

// Points the current user's configuration folder somewhere for the length of a test.
class ConfigHome {
 public:
  // XDG_CONFIG_HOME is set even when `xdg` is empty. A null `home` leaves HOME as it is, but HOME
  // is still saved, so a test may change it afterwards.
  explicit ConfigHome(const std::string& xdg, const char* home = nullptr) {
    // Both old values must be saved before either variable is overwritten.
    Save("XDG_CONFIG_HOME", xdg_), Save("HOME", home_);
    setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    if (home) setenv("HOME", home, 1);
  }
  ~ConfigHome() { Restore("XDG_CONFIG_HOME", xdg_), Restore("HOME", home_); }

 private:
  // An unset variable leaves `to` empty, which Restore turns back into an unset variable, not an
  // empty one.
  static void Save(const char* name, std::optional<std::string>& to) {
    if (const char* v = std::getenv(name)) to = v;
  }
  static void Restore(const char* name, const std::optional<std::string>& value) {
    value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }
  std::optional<std::string> xdg_, home_;
};

TEST(SettingsStore, KeyPathsMapToIniFiles) {
  ConfigHome env("/cfg", "/home/u");
  // The last part of a key names the file and the parts before it its folders. Leading, doubled
  // and trailing backslashes vanish, so "\Software\\Korvel\" gives Software/Korvel.ini. A "." or
  // ".." part refuses the whole key, which keeps it below its root, and a key with no parts has no
  // file.
  struct Case {
    SettingsRoot root;
    const char* key;
    std::optional<std::string> file;
  } cases[] = {
      {SettingsRoot::CurrentUser, "Software\\Korvel\\Update", "/cfg/Software/Korvel/Update.ini"},
      {SettingsRoot::CurrentUser, "\\Software\\\\Korvel\\", "/cfg/Software/Korvel.ini"},
      {SettingsRoot::LocalMachine, "Software\\Korvel", "/etc/xdg/Software/Korvel.ini"},
      {SettingsRoot::CurrentUser, "Software\\..\\..\\etc", std::nullopt},
      {SettingsRoot::CurrentUser, "a/./b", std::nullopt},
      {SettingsRoot::CurrentUser, "\\\\", std::nullopt},
      {SettingsRoot::CurrentUser, "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto file = SettingsKeyFile(c.root, c.key);
    EXPECT_EQ(file ? std::optional<std::string>(file->string()) : std::nullopt, c.file) << c.key;
  }
  {
    ConfigHome relative("relative/cfg", "/home/u");  // not absolute: ignored
    EXPECT_EQ(SettingsKeyFile(SettingsRoot::CurrentUser, "A")->string(), "/home/u/.config/A.ini");
  }
  {
    // An empty XDG_CONFIG_HOME counts as unset, so HOME is needed for the user's folder; the
    // machine root needs neither.
    ConfigHome none("");
    // Comes after the guard has saved HOME, so its destructor brings the value back.
    unsetenv("HOME");
    EXPECT_FALSE(SettingsKeyFile(SettingsRoot::CurrentUser, "A"));
    EXPECT_TRUE(SettingsKeyFile(SettingsRoot::LocalMachine, "A"));
  }
}

TEST(SettingsStore, OpensCreatesReadsWritesAndDeletes) {
  TempDir dir;
  ConfigHome env(dir.path().string());
  // The last argument says whether to create: with false a missing key is not opened, with true
  // its folders and file are made.
  EXPECT_FALSE(TSettingsKey::Open(SettingsRoot::CurrentUser, "Korvel\\Update", false));
  auto key = TSettingsKey::Open(SettingsRoot::CurrentUser, "Korvel\\Update", true);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->FilePath(), dir / "Korvel/Update.ini");
  EXPECT_TRUE(std::filesystem::is_regular_file(key->FilePath()));
  EXPECT_FALSE(key->ReadString("Last", "LastURL"));

  ASSERT_TRUE(key->WriteString("Last", "LastURL", "https://host/a.inf"));
  ASSERT_TRUE(key->WriteString("Other", "x", "1"));
  ASSERT_TRUE(key->WriteString("LAST", "lasturl", "https://host/b.inf"));  // names ignore case
  ASSERT_TRUE(key->WriteStrings("Last", {{"LastDate", "21/12/2024"}, {"LastTime", "10:00:00"}}));
  // A second object opened on the same key shows that the writes are in the file and not just held
  // by the first.
  auto again = TSettingsKey::Open(SettingsRoot::CurrentUser, "Korvel\\Update", false);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->ReadString("last", "LastURL"), "https://host/b.inf");
  EXPECT_EQ(again->ReadString("Last", "LastTime"), "10:00:00");
  EXPECT_EQ(again->ReadString("Other", "X"), "1");
  // The later write as LAST/lasturl replaced the value but kept the first spelling. New values
  // joined the end of their own section although [Other] already followed it.
  EXPECT_EQ(ReadFileBytes(key->FilePath()),
            "[Last]\nLastURL=https://host/b.inf\nLastDate=21/12/2024\nLastTime=10:00:00\n\n[Other]\nx=1\n");

  EXPECT_TRUE(key->DeleteValue("Last", "LASTURL"));
  EXPECT_FALSE(key->ReadString("Last", "LastURL"));
  EXPECT_EQ(key->ReadString("Last", "LastDate"), "21/12/2024");
  EXPECT_TRUE(key->DeleteValue("Nowhere", "x"));  // nothing to delete
}

TEST(SettingsStore, RewritesKeepWhatOthersWrote) {
  TempDir dir;
  auto file = dir.Write("k.ini",
                        "; kept comment\r\n"
                        "[Last]\r\n"
                        "LastURL = old\r\n"
                        "Mine=1\r\n"
                        "\r\n"
                        "[Next]\r\n"
                        "y=2\r\n");
  // An unusual mode, to show below that rewriting the file keeps its permissions.
  chmod(file.c_str(), 0640);
  auto key = TSettingsKey::OpenFile(file, false);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteString("Last", "LastDate", "01/02/2025"));
  ASSERT_TRUE(key->WriteString("Last", "LastURL", "new"));
  // Line ends become "\n" and the changed line loses the blanks around "=". The new LastDate goes
  // after Mine but before the blank line that separates the sections.
  EXPECT_EQ(ReadFileBytes(file),
            "; kept comment\n[Last]\nLastURL=new\nMine=1\nLastDate=01/02/2025\n\n[Next]\ny=2\n");
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Texts a line cannot hold are refused, and the file stays as it was.
  EXPECT_FALSE(key->WriteString("Last", "LastURL", "two\nlines"));
  // Read back, the name would end at its first "=", giving "a" with the value "b=v".
  EXPECT_FALSE(key->WriteString("Last", "a=b", "v"));
  // A "]" would close the section name early.
  EXPECT_FALSE(key->WriteString("La]st", "x", "v"));
  // Blanks around names are not significant, so this name is empty.
  EXPECT_FALSE(key->WriteString("Last", " ", "v"));
  EXPECT_EQ(key->ReadString("Last", "LastURL"), "new");
}

TEST(SettingsStore, TheMachineRootCanBeMovedAndKeysHaveValuesOfTheirOwn) {
  TempDir dir;
  {
    ScopedEnv relative("KV_MACHINE_SETTINGS_FOLDER", "machine");  // not absolute: ignored
    EXPECT_EQ(SettingsKeyFile(SettingsRoot::LocalMachine, "A\\B")->string(), "/etc/xdg/A/B.ini");
  }
  ScopedEnv machine("KV_MACHINE_SETTINGS_FOLDER", dir.path().string());
  EXPECT_EQ(*SettingsKeyFile(SettingsRoot::LocalMachine, "A\\B"), dir / "A/B.ini");
  EXPECT_FALSE(TSettingsKey::Open(SettingsRoot::LocalMachine, "Software\\Windows", false));
  // Lines before the first section header hold the key's own values, the ones ReadOwnValue looks
  // up.
  dir.Write("Software/Windows.ini",
            "; the key's own values come first\n"
            " ProgramFilesDir = /opt/programs \n"
            "Empty=\n"
            "programfilesdir=/second\n"
            "[Sub]\n"
            "InSub=1\n");
  auto key = TSettingsKey::Open(SettingsRoot::LocalMachine, "Software\\Windows", false);
  ASSERT_TRUE(key);
  // Of two entries whose names differ only in case the first wins, and the blanks around its value
  // are dropped.
  EXPECT_EQ(key->ReadOwnValue("PROGRAMFILESDIR"), "/opt/programs");
  // A value that is present but empty reads as "", distinct from nullopt for an absent one.
  EXPECT_EQ(key->ReadOwnValue("Empty"), "");
  EXPECT_EQ(key->ReadOwnValue("InSub"), std::nullopt);
  EXPECT_EQ(key->ReadOwnValue("; the key's own values come first"), std::nullopt);
  EXPECT_EQ(key->ReadString("Sub", "InSub"), "1");
}

TEST(SettingsStore, AKeyThatCannotBeCreatedCannotBeOpened) {
  TempDir dir;
  dir.Write("plain", "a regular file");
  ConfigHome env((dir / "plain").string());  // the configuration folder's parent is a file
  // No Korvel folder can be made beneath a regular file, so even a creating open fails.
  EXPECT_FALSE(TSettingsKey::Open(SettingsRoot::CurrentUser, "Korvel\\Update", true));
  // A key whose file is a folder is no key either.
  std::filesystem::create_directories(dir / "cfg/Korvel/Update.ini");
  ConfigHome env2((dir / "cfg").string());
  EXPECT_FALSE(TSettingsKey::Open(SettingsRoot::CurrentUser, "Korvel\\Update", true));
  // An open key whose folder became a file can no longer be written.
  ConfigHome env3((dir / "cfg2").string());
  // cfg2 does not exist yet; opening with create makes it along with the key's file.
  auto key = TSettingsKey::Open(SettingsRoot::CurrentUser, "K", true);
  ASSERT_TRUE(key);
  std::filesystem::remove_all(dir / "cfg2");
  dir.Write("cfg2", "now a file");
  // The write reports the failure through its result, although the key was opened successfully.
  EXPECT_FALSE(key->WriteString("S", "v", "1"));
}

}  // namespace
