/*
 * Checks how "{NAME}" prefixes in paths become folders, how file names, hosts and proxy addresses
 * are derived from URLs, and which temporary folder the engine picks. The fixture fixes the
 * environment first and creates the engine after it, so the expected folders can be computed from
 * a scratch home. Tests then change engine settings, handlers or variables and compare the
 * resulting text; the prefix scanner is also driven directly with lookup functions of the test's
 * own.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/PrefixScan.h"
#include "engine/UpdateEngine.h"
#include "platform/ProcessInfo.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

// Known folders pinned to a temporary home.
class Locations : public ::testing::Test {
 protected:
  // The folder comes with a trailing separator, which is cut because an expanded {APP} has none.
  std::string App() const {
    std::string folder = OwnExecutableFolder();
    folder.pop_back();
    return folder;
  }
  std::string Home() const { return home.path().string(); }
  // The private temporary folder below the scratch $TMPDIR.
  std::string Tmp() const { return Home() + "/tmp/kvupdate-" + std::to_string(geteuid()); }

  // The order of these members matters: they are initialised top to bottom, and the variables
  // below need the path of this folder. Destruction runs in reverse, so the engine goes first,
  // then the variables are restored, and the folder is deleted last.
  TempDir home;
  bool tmp_made = std::filesystem::create_directory(home.path() / "tmp");
  ScopedEnv home_env{"HOME", Home()};
  // std::nullopt removes the variable, so that the defaults below $HOME apply, such as
  // .local/share for {LAD}.
  ScopedEnv config_env{"XDG_CONFIG_HOME", std::nullopt};
  ScopedEnv data_env{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv tmp_env{"TMPDIR", Home() + "/tmp"};
  ScopedEnv pf_env{"ProgramFiles", "/opt/programs"};
  TUpdateEngine engine;
};

TEST_F(Locations, ExpandPrefixes) {
  struct Case {
    std::string text, expanded;
  } cases[] = {
      {"{APP}", App()},
      {"{APP}\\", App() + "/"},
      {"{app}\\data\\x.dat", App() + "/data/x.dat"},
      {"{TMP}\\Korvl", Tmp() + "/Korvl"},
      {"{DOC}/Korvel7", Home() + "/Documents/Korvel7"},
      {"{LAD}", Home() + "/.local/share"},
      {"{APPDATA}\\Korvel", "/var/lib/Korvel"},
      {"{WIN}|{SYS}|{PF}", "/etc|/usr/lib|/opt/programs"},
      {"{XYZ}\\a.txt", "./a.txt"},
      {"{}", "."},
      {"{APP", "{APP"},  // no closing brace
      {"a}b{", "a}b{"},  // a "}" before any "{" is plain text
      {"{{APP}", "."},   // the second "{" is part of the name "{APP"
      {"{A}{B}", ".."},
      {"{APP}}", App() + "}"},
      {"http://host/{APP}\\x", "http://host/" + App() + "\\x"},  // addresses keep their backslashes
      {"", ""},
  };
  // An unknown or empty name turns into ".", which is why "{A}{B}" gives "..". Text without a
  // complete prefix passes through.
  for (const auto& c : cases) EXPECT_EQ(engine.ExpandPrefixes(c.text), c.expanded) << c.text;
}

TEST_F(Locations, TempPrefixFollowsTheTemporaryFolderSetting) {
  engine.UseWinTempDir = false;
  // The folder setting is "./" by default; as it is not absolute, it gets a "." appended instead
  // of losing its slash.
  EXPECT_EQ(engine.ExpandPrefixes("{TMP}"), "./.");
  engine.TempDirectory = "/srv/dl/";
  EXPECT_EQ(engine.ExpandPrefixes("{TMP}\\a"), "/srv/dl/a");
  engine.TempDirectory = "/";
  // Cutting the slash of the root would leave an empty folder, so "/" becomes "/." and the joined
  // path is "/./a".
  EXPECT_EQ(engine.ExpandPrefixes("{TMP}\\a"), "/./a");
}

TEST_F(Locations, ConvertPrefixHandlerRunsFirstAndItsPrefixesAreExpanded) {
  std::string seen;
  // The handler changes the path in place; what it leaves there is the text that gets scanned.
  engine.OnConvertPrefix = [&](TUpdateEngine&, std::string& path) {
    seen = path;
    path = "{DOC}\\" + path;
  };
  EXPECT_EQ(engine.ExpandPrefixes("notes.txt"), Home() + "/Documents/notes.txt");
  EXPECT_EQ(seen, "notes.txt");
}

TEST_F(Locations, InsertedFoldersAreScannedAgain) {
  // The folder is normalised before its own prefixes are expanded: "{LAD}..." is not absolute yet.
  ScopedEnv pf("ProgramFiles", "{LAD}\\Programs");
  // "{LAD}\Programs" does not start with "/", so it gets "/." appended. Only then is {LAD}
  // replaced, and the "/." remains in the middle of the result.
  EXPECT_EQ(engine.ExpandPrefixes("{PF}\\x"), Home() + "/.local/share/Programs/./x");
  // An inserted "{" can take its name from the text after the insertion.
  ScopedEnv open("ProgramFiles", "/opt/{");
  // The insertion yields "/opt/{APP}", which the next scan sees as a complete prefix.
  EXPECT_EQ(engine.ExpandPrefixes("{PF}APP}"), "/opt/" + App());
}

TEST_F(Locations, FolderThatNamesItselfStopsExpanding) {
  ScopedEnv pf("ProgramFiles", "{PF}");
  std::string nested;
  for (int i = 0; i < kMaxPrefixNesting; ++i) nested += "/.";
  // Each round turns "{PF}" into "{PF}/.", so the limit leaves the prefix itself followed by one
  // "/." per round.
  EXPECT_EQ(engine.ExpandPrefixes("{PF}\\a"), "{PF}" + nested + "/a");
  // Growth is bounded too.
  ScopedEnv doubling("ProgramFiles", "{PF}{PF}{PF}{PF}");
  std::string expanded = engine.ExpandPrefixes("{PF}");
  EXPECT_GT(expanded.size(), 1000u);
  // The 4 is the length of the original "{PF}": the result cannot exceed the starting text plus
  // everything inserted.
  EXPECT_LE(expanded.size(), kMaxInsertedPrefixText + 4);
}

TEST(PrefixScan, UnknownNamesCanBeLeftAlone) {
  // The restart helper's form: no folder means the braces stay.
  auto helper = [](const std::string& name) { return name == "APP" ? std::string("/cur") : std::string(); };
  // The name is upper-cased before the lookup, so "{app}" asks for "APP". The scan itself leaves
  // backslashes alone.
  EXPECT_EQ(ScanLocationPrefixes("{XYZ}\\a|{app}\\b", helper), "{XYZ}\\a|/cur\\b");
}

// A control-file value made of a million prefixes once looked every one of
// them up, which took minutes; lookups end where the inserted text does.
TEST(PrefixScan, LongTextOfPrefixesStopsLookingUpAtTheLimit) {
  std::string text;
  for (int i = 0; i < 1000000; ++i) text += "{APP}";
  size_t lookups = 0;
  std::string folder(40, 'f');
  std::string expanded = ScanLocationPrefixes(text, [&](const std::string&) {
    ++lookups;
    return folder;
  });
  size_t fitted = kMaxInsertedPrefixText / folder.size();
  // The extra lookup is the one whose folder no longer fits; after it the rest of the text is
  // copied as it stands.
  EXPECT_EQ(lookups, fitted + 1);
  // The 5 is the length of "{APP}". Comparing inside EXPECT_TRUE keeps a failure from printing
  // megabytes of text.
  EXPECT_TRUE(expanded == std::string(fitted * folder.size(), 'f') + text.substr(fitted * 5));
}

TEST(PrefixScan, NormalizePrefixFolder) {
  struct Case {
    const char *folder, *normalized;
  } cases[] = {
      {"/usr/lib", "/usr/lib"},
      {"/opt/tools/", "/opt/tools"},
      {"/", "/."},
      {"", "."},
      {"relative", "relative/."},
      {"./", "./."},
      {"//server/share", "//server/share"},
  };
  // An absolute folder loses its trailing slash unless it is the root. Other folders end in "." so
  // that a separator can follow them: "" gives "." and "relative" gives "relative/.".
  for (const auto& c : cases) EXPECT_EQ(NormalizePrefixFolder(c.folder), c.normalized) << c.folder;
}

TEST_F(Locations, URLtoFile) {
  struct Case {
    const char *url, *name;
  } cases[] = {
      {"https://h/downloads/version7/files/a.zip", "a.zip"},
      {"https://h/get.php?file=a.zip", "file=a.zip"},
      {"https://h/get.php?file=dir/a.zip", "a.zip"},  // a "/" in the query wins
      {"https://h/files/", ""},
      {"\\\\server\\share\\b.cab", "b.cab"},
      {"C:\\x/y\\z.txt", "z.txt"},
      {"plain.txt", "plain.txt"},
      {"?", ""},
  };
  // The name is what follows the last "/", "\" or "?", so an address ending in one of them has an
  // empty name.
  for (const auto& c : cases) EXPECT_EQ(engine.URLtoFile(c.url), c.name) << c.url;
}

TEST_F(Locations, FileNameHandlerSeesTheUrlAndMayRename) {
  std::string seen;
  engine.OnFileNameFromURL = [&](TUpdateEngine&, const std::string& url, std::string& name) {
    seen = url;
    name = "renamed-" + name;
  };
  // The handler receives the whole address along with the name already cut from it, here "x=1".
  EXPECT_EQ(engine.URLtoFile("https://h/a.zip?x=1"), "renamed-x=1");
  EXPECT_EQ(seen, "https://h/a.zip?x=1");
}

TEST(UrlNames, URLToDomain) {
  struct Case {
    const char *url, *host;
  } cases[] = {
      {"https://update.example.test/downloads/version7/", "update.example.test"},
      {"http://joe:pw@host:8080/a", "joe:pw@host:8080"},  // user information and port stay
      {"host\\path\\file", "host"},
      {"ftp://h\\x/y", "h"},
      {"host", "host"},
      {"a://b://c/d", "b:"},  // only the first "://" counts
      {"", ""},
  };
  // The host runs from behind the first "://", or from the start without one, to the next slash of
  // either kind.
  for (const auto& c : cases) EXPECT_EQ(TUpdateEngine::URLToDomain(c.url), c.host) << c.url;
}

TEST(UrlNames, MakeProxyUrl) {
  struct Case {
    const char *url, *user, *pwd, *result;
  } cases[] = {
      {"http://h/a.inf", "proxy", "pw", "http://proxy:pw@h/a.inf"},
      {"HTTP://H/a.inf", "proxy", "pw", "http://proxy:pw@H/a.inf"},
      {"http://h/a.inf", "proxy", "", "http://proxy:@h/a.inf"},
      {"http://h/a.inf", "", "pw", "http://h/a.inf"},
      {"https://h/a.inf", "proxy", "pw", "https://h/a.inf"},
      {"ftp://h/a.inf", "proxy", "pw", "ftp://h/a.inf"},
      {"http:/", "proxy", "pw", "http:/"},
      // Credentials cannot change the host the request goes to.
      {"http://h/a", "me@corp", "p:w@evil.test/", "http://me%40corp:p%3Aw%40evil.test%2F@h/a"},
      {"http://h/a", "a b", "100%", "http://a%20b:100%25@h/a"},
  };
  // Only plain http addresses with a user name get credentials; a password alone is ignored. The
  // scheme matches in any case but is written in lower case, while the host keeps its own.
  for (const auto& c : cases) EXPECT_EQ(TUpdateEngine::MakeProxyUrl(c.url, c.user, c.pwd), c.result) << c.url;
}

TEST_F(Locations, WinTempDir) {
  EXPECT_EQ(engine.WinTempDir(), Tmp() + "/");
  {
    // Without $TMPDIR the private folder is placed below /tmp.
    ScopedEnv no_tmpdir("TMPDIR", std::nullopt);
    EXPECT_EQ(engine.WinTempDir(), "/tmp/kvupdate-" + std::to_string(geteuid()) + "/");
  }
  engine.UseWinTempDir = false;
  EXPECT_EQ(engine.WinTempDir(), "./");
  engine.TempDirectory = "/srv/dl/";
  EXPECT_EQ(engine.WinTempDir(), "/srv/dl/");
  engine.TempDirectory = "";
  // A folder set by hand is returned unchanged, so an empty one stays empty and gets no separator.
  EXPECT_EQ(engine.WinTempDir(), "");
}

}  // namespace
