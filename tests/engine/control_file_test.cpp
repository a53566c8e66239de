/*
 * Runs the engine against control files served by a test web server and checks the result code,
 * the reports and the application values it keeps. Most tests hand a text to Fetch and then read
 * the engine's getters. The engine lives for a whole test, so each fetch in a loop must replace
 * what the one before left behind. The results seen here are 0 for an accepted file, 4 for one not
 * found and 5 for a wrong signature. The last two tests use engine members that need no server.
 */
#include <gtest/gtest.h>

#include "engine/UpdateEngine.h"
#include "platform/ProcessInfo.h"
#include "tests/engine/LastUpdatePlace.h"
#include "tests/engine/ServedControlFile.h"

namespace {

namespace fs = std::filesystem;

using ControlFile = ServedControlFile;

TEST_F(ControlFile, IsFetchedIntoTheTemporaryFolderAndFound) {
  // As a Windows editor saves it: a byte-order mark and CR LF line ends.
  std::string text = "\xEF\xBB\xBF[update]\r\nsignature=UpdateEngine\r\n";
  // With the check on, the fetch returns 0 only if the section and its signature are found behind
  // the byte-order mark and in spite of the CR at the line end.
  engine.SignatureCheck = true;
  ASSERT_EQ(Fetch(text), 0) << ::testing::PrintToString(engine.reports);
  fs::path local = dir / "tmp" / "KVUpdate7.inf";
  EXPECT_EQ(engine.ControlFileName(), local.string());
  // The local copy keeps the mark and the line ends: decoding happens when the file is read, not
  // when it is stored.
  EXPECT_EQ(ReadFileBytes(local), text);
  std::vector<TReport> expected{{915, engine.URL, 3, 0}, {926, "", 3, 0}};
  EXPECT_EQ(engine.reports, expected);
}

// The value is compared exactly after blanks around it are trimmed. Quotes are part of the value,
// so the quoted form is rejected; with the check off, a missing or different signature passes.
TEST_F(ControlFile, SignatureCheck) {
  struct Case {
    bool check;
    const char* update;
    int result;
  } cases[] = {
      {false, "", 0},
      {false, "signature=other\n", 0},
      {true, "signature=UpdateEngine\n", 0},
      {true, "signature=updateengine\n", 5},  // case counts
      {true, "signature= UpdateEngine \n", 0},
      {true, "signature=\"UpdateEngine\"\n", 5},
      {true, "", 5},
      {true, "signature=\n", 5},
  };
  for (const auto& c : cases) {
    engine.SignatureCheck = c.check;
    // Each non-empty update text must end in a line break, or the [application] header would run
    // on in the same line and its keys would be lost.
    std::string text =
        std::string("[update]\n") + c.update + "[application]\nappupdate=1\nappname=/opt/k/main.exe\n";
    EXPECT_EQ(Fetch(text), c.result) << c.update;
    // Several cases are rejected, yet the count is 1 each time: the reports cover the latest fetch
    // alone.
    EXPECT_EQ(engine.Reports(927).size(), c.result == 5 ? 1u : 0u) << c.update;
    // A rejected file still has its application values read.
    EXPECT_TRUE(engine.AppClose()) << c.update;
    EXPECT_EQ(engine.AppName(), "/opt/k/main.exe");
  }
  EXPECT_EQ(engine.Reports(927), std::vector<TReport>{TReport({927, "", 11, 4})});
}

// Section and key names ignore case, unlike the signature value, and the values keep the case they
// were written in.
TEST_F(ControlFile, ASectionInCapitalsIsTheSameSection) {
  engine.SignatureCheck = true;
  ASSERT_EQ(Fetch("[UPDATE]\nSignature=UpdateEngine\n[Application]\nAppUpdate=1\nAPPNAME=/opt/k/main.exe\n"),
            0);
  EXPECT_TRUE(engine.AppClose());
  EXPECT_EQ(engine.AppName(), "/opt/k/main.exe");
}

// A flag is set only by the number 1, in decimal or hexadecimal: "0x1" counts, while "2", "yes"
// and "true" do not. AppClose also needs a program name, and missing or empty parameters become a
// single blank.
TEST_F(ControlFile, ApplicationValues) {
  struct Case {
    const char* application;
    bool close;
    const char* name;
    const char* param;
    bool silent;
  } cases[] = {
      {"appupdate=1\nappname=/opt/k/main.exe\nappparam=-update now\nsilentrestart=1\n", true,
       "/opt/k/main.exe", "-update now", true},
      {"appupdate=1\n", false, "", " ", false},  // nothing to close without a program
      {"appupdate=yes\nappname=/opt/k/main.exe\nsilentrestart=true\n", false, "/opt/k/main.exe", " ", false},
      {"appupdate=0x1\nappname=/opt/k/main.exe\nappparam=\n", true, "/opt/k/main.exe", " ", false},
      {"appupdate=2\nappname=/opt/k/main.exe\nappparam=\"a b\"\n", false, "/opt/k/main.exe", "\"a b\"",
       false},
      {"", false, "", " ", false},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Fetch(std::string("[application]\n") + c.application), 0);
    EXPECT_EQ(engine.AppClose(), c.close) << c.application;
    EXPECT_EQ(engine.AppName(), c.name) << c.application;
    EXPECT_EQ(engine.AppParam(), c.param) << c.application;
    EXPECT_EQ(engine.AppSilentRestart(), c.silent) << c.application;
  }
  // Without an application section every value is replaced as well.
  ASSERT_EQ(Fetch("[application]\nappupdate=1\nappname=/a\nappcomps=a.exe\nsilentrestart=1\n"), 0);
  // The fetch before this one filled the values, so the empty ones below show that a file without
  // the section clears them.
  ASSERT_EQ(Fetch("[update]\n"), 0);
  EXPECT_FALSE(engine.AppClose());
  EXPECT_EQ(engine.AppName(), "");
  EXPECT_EQ(engine.AppComps(), "");
  EXPECT_FALSE(engine.AppSilentRestart());
}

// The prefixes are expanded in appname and in each entry of the semicolon-separated appcomps list,
// but not in appparam. {APP} is the folder of the running program, here the test itself.
TEST_F(ControlFile, PathsHaveTheirPrefixesExpanded) {
  ASSERT_EQ(Fetch("[application]\nappname={TMP}\\Korvel7.exe\nappparam={TMP}\\x\n"
                  "appcomps={APP}\\Korvel7.exe;{APP}\\kv.dll\n"),
            0);
  EXPECT_EQ(engine.AppName(), (dir / "tmp" / "Korvel7.exe").string());
  EXPECT_EQ(engine.AppParam(), "{TMP}\\x");  // parameters are taken as written
  const fs::path app = OwnExecutableFolder();
  EXPECT_EQ(engine.AppComps(), (app / "Korvel7.exe").string() + ";" + (app / "kv.dll").string());
}

// A folder joins the rest of the path with one delimiter of the system's own,
// whatever its end; roots and folders without a place of their own get ".".
TEST_F(ControlFile, PrefixFoldersJoinTheRestOfThePath) {
  // A delimiter at the end of the folder is not doubled: "/opt/korvel/" and "/opt/korvel" give the
  // same path. The "." shows in "/" giving "/./main.exe" and in an empty folder giving
  // "./main.exe". Outside Windows the backslashes of the file become slashes; on Windows slashes
  // stay as written.
  struct Case {
    const char* folder;  // of {PF}
    const char* appname;
    const char* expanded;
  } cases[] = {
#ifdef _WIN32
      {"C:\\Program Files", "{PF}\\Korvel\\main.exe", "C:\\Program Files\\Korvel\\main.exe"},
      {"C:\\Program Files\\", "{PF}\\Korvel\\main.exe", "C:\\Program Files\\Korvel\\main.exe"},
      {"C:/Program Files/", "{PF}\\Korvel\\main.exe", "C:/Program Files\\Korvel\\main.exe"},
      {"C:\\", "{PF}\\main.exe", "C:\\.\\main.exe"},
      {"\\\\server\\share", "{PF}\\main.exe", "\\\\server\\share\\.\\main.exe"},
      {"Korvel", "{PF}\\main.exe", "Korvel\\.\\main.exe"},
      {"", "{PF}\\main.exe", ".\\main.exe"},
      // Either delimiter names a folder: what the file wrote stays.
      {"C:\\Program Files", "{PF}/Korvel/main.exe", "C:\\Program Files/Korvel/main.exe"},
#else
      {"/opt/korvel", "{PF}\\bin\\main.exe", "/opt/korvel/bin/main.exe"},
      {"/opt/korvel/", "{PF}\\bin\\main.exe", "/opt/korvel/bin/main.exe"},
      {"/", "{PF}\\main.exe", "/./main.exe"},
      {"korvel", "{PF}\\main.exe", "korvel/./main.exe"},
      {"", "{PF}\\main.exe", "./main.exe"},
      {"/opt/korvel", "{PF}/bin/main.exe", "/opt/korvel/bin/main.exe"},
#endif
  };
  for (const auto& c : cases) {
    // {PF} comes from this environment variable on every system. It is set before Fetch and stays
    // in place until AppName has been compared.
    ScopedEnv program_files("ProgramFiles", c.folder);
    ASSERT_EQ(Fetch(std::string("[application]\nappname=") + c.appname + "\n"), 0);
    EXPECT_EQ(engine.AppName(), c.expanded) << c.folder << " " << c.appname;
  }
}

// The handler runs between reading appparam and the rule that turns empty parameters into one
// blank. It therefore sees "" where the result is " ", and clearing "-a" to "" also ends as " ".
TEST_F(ControlFile, OnSetAppParamsSeesTheParametersBeforeTheBlankRule) {
  struct Case {
    const char* appparam;
    const char* seen;
    const char* set;  // nullptr: left as it is
    const char* result;
  } cases[] = {
      {"", "", nullptr, " "},
      {"appparam=-a\n", "-a", nullptr, "-a"},
      {"appparam=-a\n", "-a", "", " "},
      {"", "", "-restarted", "-restarted"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> seen;
    // Set anew in each round, because the handler refers to this round's seen and c.
    engine.OnSetAppParams = [&](TUpdateEngine&, std::string& params) {
      seen.push_back(params);
      if (c.set) params = c.set;
    };
    ASSERT_EQ(Fetch(std::string("[application]\nappname=/opt/k/main.exe\n") + c.appparam), 0);
    // A list of exactly one entry also proves that the handler is called once per fetch, even when
    // the file has no appparam.
    EXPECT_EQ(seen, std::vector<std::string>{c.seen});
    EXPECT_EQ(engine.AppParam(), c.result);
  }
}

TEST_F(ControlFile, NotFound) {
  // The server answers 404: the transfer reports its cause, then the control file is not found.
  engine.URL = nginx_->HttpsUrl("/downloads/version7/missing.inf");
  // A failed fetch must leave the name of the control file as it was; this copy is compared at the
  // end of the 404 part.
  std::string before = engine.ControlFileName();
  engine.reports.clear();
  EXPECT_EQ(engine.GetControlFile(), 4);
  // Reading the front and back of an empty list would be undefined, so the test stops here if
  // nothing was reported.
  ASSERT_FALSE(engine.reports.empty());
  EXPECT_EQ(engine.reports.front().id, 915);
  EXPECT_EQ(engine.Reports(916), std::vector<TReport>{TReport({916, "404", 6, 404})});
  EXPECT_EQ(engine.reports.back(), TReport({925, "", 2, 0}));
  EXPECT_TRUE(engine.Reports(926).empty());
  EXPECT_EQ(engine.ControlFileName(), before);

  // No address at all: nothing is fetched.
  engine.URL.clear();
  engine.reports.clear();
  EXPECT_EQ(engine.GetControlFile(), 4);
  // The full list is compared: without a 915 no transfer was begun, and 925 is the only report.
  EXPECT_EQ(engine.reports, std::vector<TReport>{TReport({925, "", 2, 0})});
}

// A cancel made before the fetch does not stop it, and the flag is down again afterwards.
TEST_F(ControlFile, StartsAfreshAfterACancel) {
  engine.Cancel();
  EXPECT_EQ(Fetch("[update]\n"), 0);
  EXPECT_FALSE(engine.Cancelled());
}

TEST_F(ControlFile, TheStoredAddressIsFetchedInsteadOfURL) {
  LastUpdatePlace store(dir);
  // The entry is set before URLPut so that the address is written to the test's own place and read
  // back from there.
  engine.LastURLEntry = {true, store.Key(), "Last", lurLOCALUSER};
  nginx_->WriteDoc("moved/KVUpdate7.inf", "[application]\nappname=/moved/main.exe\n");
  engine.URLPut(nginx_->HttpUrl("/moved/KVUpdate7.inf"));
  EXPECT_EQ(engine.URLGet(), nginx_->HttpUrl("/moved/KVUpdate7.inf"));
  EXPECT_EQ(engine.GetControlFileURL(), nginx_->HttpUrl("/moved/KVUpdate7.inf"));
  // Fetch serves its text at the usual address while the stored address holds another file. The
  // program names differ, so AppName tells which of the two was read.
  ASSERT_EQ(Fetch("[application]\nappname=/where/it/was.exe\n"), 0);
  EXPECT_EQ(engine.AppName(), "/moved/main.exe");

  // Without Save the stored address is not used.
  engine.LastURLEntry.Save = false;
  // The address is still stored; turning Save off is enough to make the engine go back to URL.
  EXPECT_EQ(engine.GetControlFileURL(), engine.URL);
}

TEST_F(ControlFile, ChunkedAnswersAndPlainHttp) {
  // Served without a length, as a dynamic server would.
  engine.URL = nginx_->HttpUrl("/chunked/downloads/version7/KVUpdate7.inf");
  std::string text = "[application]\r\nappname=/opt/k/main.exe\r\n";
  // The lines bring the file to about 40 KB. The values stand at its start and would be read even
  // from a cut-off copy, so the bytes are compared as well.
  for (int i = 0; i < 2000; ++i) text += "; padding line " + std::to_string(i) + "\r\n";
  ASSERT_EQ(Fetch(text), 0);
  EXPECT_EQ(engine.AppName(), "/opt/k/main.exe");
  EXPECT_EQ(ReadFileBytes(engine.ControlFileName()), text);
}

// A bad time leaves the date at midnight, but a date not in the form gives 1 January 1980 and
// drops a valid time too: "2024-04-05" with "10:30" loses the half past ten.
TEST(ControlFileMembers, ControlDateTimeUsesTheEngineForms) {
  TUpdateEngine engine;
  EXPECT_EQ(engine.ControlDateTime("05/04/2024", ""), DayNumber(2024, 4, 5));
  EXPECT_EQ(engine.ControlDateTime("05/04/2024", "10:30"), DayNumber(2024, 4, 5, 10, 30));
  EXPECT_EQ(engine.ControlDateTime("05/04/2024", "25:00"), DayNumber(2024, 4, 5));
  EXPECT_EQ(engine.ControlDateTime("2024-04-05", "10:30"), DayNumber(1980, 1, 1));
  engine.DateFormat = "yyyy-mm-dd";
  engine.DateSeparator = '-';
  engine.TimeSeparator = '.';
  EXPECT_EQ(engine.ControlDateTime("2024-04-05", "10.30"), DayNumber(2024, 4, 5, 10, 30));
  // The colon no longer separates times once TimeSeparator is a dot, so "10:30" adds nothing to
  // the date.
  EXPECT_EQ(engine.ControlDateTime("2024-04-05", "10:30"), DayNumber(2024, 4, 5));
  EXPECT_EQ(engine.ControlDateTime("05/04/2024", ""), DayNumber(1980, 1, 1));
  engine.DateFormat = "mm/dd/yyyy";
  engine.DateSeparator = '/';
  EXPECT_EQ(engine.ControlDateTime("05/04/2024", ""), DayNumber(2024, 5, 4));
  // The forms belong to the engine: another one still reads days first.
  EXPECT_EQ(TUpdateEngine().ControlDateTime("05/04/2024", ""), DayNumber(2024, 4, 5));
}

// Only a backslash followed by n is replaced, by a CR, and a doubled backslash is no escape. In
// the last case the text is two backslashes, an n and a backslash: the first stays, the second
// goes with the n, and the lone one at the end stays.
TEST(ControlFileMembers, ExpandLineBreaks) {
  EXPECT_EQ(TUpdateEngine::ExpandLineBreaks("Release 7.1\\nMaintenance"), "Release 7.1\rMaintenance");
  EXPECT_EQ(TUpdateEngine::ExpandLineBreaks("C:\\new\\bin"), "C:\rew\\bin");
  EXPECT_EQ(TUpdateEngine::ExpandLineBreaks("\\\\n\\"), "\\\r\\");
}

}  // namespace
