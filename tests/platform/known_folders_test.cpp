#include "platform/KnownFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "tests/support/TempDir.h"

namespace {

// Sets the variables a test names and puts every one of them back afterwards.
class KnownFoldersTest : public ::testing::Test {
 protected:
  KnownFoldersTest() {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "TMPDIR",
                             "KV_WINDOWS_FOLDER", "KV_SYSTEM_FOLDER"}) {
      const char* value = std::getenv(name);
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
      unsetenv(name);
    }
    setenv("HOME", home().c_str(), 1);
  }
  ~KnownFoldersTest() override {
    for (const auto& [name, value] : saved_)
      value ? (void)setenv(name.c_str(), value->c_str(), 1) : (void)unsetenv(name.c_str());
  }
  std::string home() const { return dir_.path().string(); }
  void WriteUserDirs(const std::string& text, const std::string& config = ".config") const {
    dir_.Write(config + "/user-dirs.dirs", text);
  }

  TempDir dir_;
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(KnownFoldersTest, DocumentsComesFromUserDirsFile) {
  struct Case {
    const char* file;
    std::string expected;  // relative to $HOME when it does not begin with '/'
  } cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", "Papers"},
      {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/Texte\"\r\nXDG_MUSIC_DIR=\"$HOME/Music\"\n",
       "Texte"},
      {"XDG_DOCUMENTS_DIR=\"/srv/shared docs/\"\n", "/srv/shared docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", "My \"Docs\""},
      {"XDG_DOCUMENTS_DIR=\"$HOME/First\"\nXDG_DOCUMENTS_DIR=\"$HOME/Last\"\n", "Last"},
      {"  XDG_DOCUMENTS_DIR=\"$HOME/Indented\"", "Indented"},  // no final newline
      // Not in the file's form: the standard folder.
      {"XDG_DOCUMENTS_DIR=\"relative/docs\"\n", "Documents"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/unterminated\n", "Documents"},
      {"XDG_DOCUMENTS_DIR=$HOME/unquoted\n", "Documents"},
      {"#XDG_DOCUMENTS_DIR=\"$HOME/Commented\"\n", "Documents"},
      {"", "Documents"},
  };
  for (const auto& c : cases) {
    WriteUserDirs(c.file);
    // A row's expected value must not be empty, since front() is read here. "Papers" becomes
    // home() + "/Papers", while "/srv/shared docs" is compared as it stands.
    std::string expected = c.expected.front() == '/' ? c.expected : home() + "/" + c.expected;
    EXPECT_EQ(DocumentsFolder(), expected) << c.file;
  }
}

TEST_F(KnownFoldersTest, DocumentsHonoursConfigHomeAndFallsBack) {
  EXPECT_EQ(DocumentsFolder(), home() + "/Documents");  // no user-dirs file at all

  WriteUserDirs("XDG_DOCUMENTS_DIR=\"$HOME/FromDotConfig\"\n");
  WriteUserDirs("XDG_DOCUMENTS_DIR=\"$HOME/FromXdg\"\n", "xdg");
  // Both files exist by now, so the answer shows which of the two was read.
  setenv("XDG_CONFIG_HOME", (dir_ / "xdg").c_str(), 1);
  EXPECT_EQ(DocumentsFolder(), home() + "/FromXdg");
  setenv("XDG_CONFIG_HOME", "relative", 1);  // ignored, as relative XDG paths are
  EXPECT_EQ(DocumentsFolder(), home() + "/FromDotConfig");
}

TEST_F(KnownFoldersTest, NoHomeMeansNoDocumentsFolder) {
  unsetenv("HOME");
  EXPECT_EQ(DocumentsFolder(), std::nullopt);
  EXPECT_EQ(LocalAppDataFolder(), "");
  EXPECT_EQ(UserStateFolder(), "");
  setenv("HOME", "", 1);
  EXPECT_EQ(DocumentsFolder(), std::nullopt);
  setenv("HOME", "/", 1);
  EXPECT_EQ(DocumentsFolder(), "/Documents");
}

TEST_F(KnownFoldersTest, OtherFoldersFollowTheirVariables) {
  EXPECT_EQ(TempFolder(), "/tmp");
  setenv("TMPDIR", "/var/tmp/kv/", 1);
  EXPECT_EQ(TempFolder(), "/var/tmp/kv");

  EXPECT_EQ(LocalAppDataFolder(), home() + "/.local/share");
  setenv("XDG_DATA_HOME", "/data/share/", 1);
  EXPECT_EQ(LocalAppDataFolder(), "/data/share");

  EXPECT_EQ(UserStateFolder(), home() + "/.local/state");
  setenv("XDG_STATE_HOME", "relative/state", 1);  // ignored, as relative XDG paths are
  EXPECT_EQ(UserStateFolder(), home() + "/.local/state");
  setenv("XDG_STATE_HOME", "/state/", 1);
  EXPECT_EQ(UserStateFolder(), "/state");

  EXPECT_EQ(ProgramDataFolder(), "/var/lib");
  EXPECT_EQ(WindowsFolder(), "/etc");
  EXPECT_EQ(SystemFolder(), "/usr/lib");
  setenv("KV_WINDOWS_FOLDER", "/srv/win/", 1);
  setenv("KV_SYSTEM_FOLDER", "/usr/lib64", 1);
  EXPECT_EQ(WindowsFolder(), "/srv/win");
  EXPECT_EQ(SystemFolder(), "/usr/lib64");
  setenv("KV_WINDOWS_FOLDER", "relative", 1);  // ignored, as relative XDG paths are
  setenv("KV_SYSTEM_FOLDER", "", 1);
  EXPECT_EQ(WindowsFolder(), "/etc");
  EXPECT_EQ(SystemFolder(), "/usr/lib");
}

}  // namespace
