// The control file's actions before and after the downloads, read from
// control files served by nginx, with programs that record how they were
// started and a stand-in for the desktop's address handler.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/ActionsTestSupport.h"
#include "tests/engine/ScratchUpdateStore.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

#ifdef _WIN32
// The stand-in becomes the handler of https addresses (the Wine prefix's, for good).
// Every test writes the same value (it records where KV_STAND_IN_ARGS says),
// so tests running side by side do not disturb each other.
void RegisterStandInForAddresses() {
  // The path and %1 are each in quotes: a folder with blanks stays one program name, and the
  // address that replaces %1 arrives as one argument.
  const std::wstring command =
      L"\"" + (PathFromUtf8(OwnExecutableFolder()) / "stand_in_program.exe").wstring() + L"\" \"%1\"";
  HKEY key = nullptr;
  // An existing key is opened rather than made anew, so repeated runs work. A failed ASSERT
  // returns from this helper at once, before the unopened key could be used.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"https\\shell\\open\\command", 0, nullptr, 0, KEY_SET_VALUE,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The null value name sets the key's default value, which is where the shell looks for a
  // command. REG_SZ data is measured in bytes with its terminating null, hence size() + 1 times
  // the width of wchar_t.
  EXPECT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                           DWORD((command.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}
#endif

// The events write to one shared trace, so a test can compare their order with a single list.
// Tests that need other behaviour replace a handler after SetUp has run.
class Actions : public ServedRelease {
 protected:
  void SetUp() override {
    ServedRelease::SetUp();
    release.OnSetAppParamBefore = [this](TUpdateEngine&, std::string& params) {
      trace.push_back("before(" + params + ")");
    };
    release.OnSetAppParamAfter = [this](TUpdateEngine&, std::string& params) {
      trace.push_back("after(" + params + ")");
    };
    release.OnCustomProcess = [this](TUpdateEngine&, const std::string& msg, const std::string& param) {
      trace.push_back("custom(" + msg + "|" + param + ")");
    };
  }

  // The desktop's handler of addresses: first on the PATH on Linux; on Windows
  // the handler of https addresses that the shell finds in the registry.
  fs::path StandInOpener() {
#ifdef _WIN32
    const fs::path opener = dir / "bin/opener";
    // Kept in a member rather than a local, so that the variable is still set when the test later
    // starts the handler. No program lies at the returned path; it serves to derive the name of
    // the record, Args(opener).
    opener_args_ = std::make_unique<ScopedEnv>("KV_STAND_IN_ARGS", Args(opener).string());
    RegisterStandInForAddresses();
    return opener;
#else
    return RecordingProgram("bin/xdg-open");
#endif
  }

  // Each report becomes "id param status,err". An empty parameter leaves two blanks in a row: id
  // 934 with status 3 and error 0 reads "934  3,0".
  std::vector<std::string> Reports() const {
    std::vector<std::string> shown;
    for (const TReport& r : release.reports)
      shown.push_back(std::to_string(r.id) + " " + r.param + " " + std::to_string(r.status) + "," +
                      std::to_string(r.err));
    return shown;
  }

  // The stored settings of the last update (LastURLEntry below); reading them
  // makes the file, so what counts is what it holds.
  std::string Stored() const { return store.Stored(); }
  void ConfigureStore() { release.LastURLEntry = store.Entry(); }

  // Built from the base class's dir, which exists before this member and outlives it.
  ScratchUpdateStore store{dir};
  std::unique_ptr<ScopedEnv> opener_args_;
};

// The custom event would be raised even without a [custom] section, so its handler is removed
// here; that leaves the parameter event as the one entry in the trace. Each round expects exactly
// one entry although nothing in the loop empties the trace, so the test counts on Read to start it
// afresh. The last check therefore sees just the second control file.
TEST_F(Actions, WithoutActionsOnlyTheParameterEventIsRaised) {
  release.OnCustomProcess = nullptr;
  for (const std::string& control :
       {std::string("[update]\nversion=7.1\n"), std::string("[action]\nrunbeforeparam=--quiet\n")}) {
    SCOPED_TRACE(control);
    Read(control);
    EXPECT_EQ(release.HandleActions(), 0);
    EXPECT_THAT(release.reports, IsEmpty());
    EXPECT_THAT(ui.Calls(), IsEmpty());
    EXPECT_EQ(trace.size(), 1u);
  }
  EXPECT_THAT(trace, ElementsAre("before(--quiet)"));
}

// The keys of the control file are written in one order and the expected trace gives the order of
// running: message, page, program, custom event, address, question. The program and the custom
// event give no status report, so they show up in the trace but not in Reports().
TEST_F(Actions, BeforeTheUpdateEveryActionRunsInItsOrder) {
  // Blanks in both the folder and the file name show that the path is not split into arguments.
  const fs::path program = RecordingProgram("my tools/run before");
  const fs::path opener = StandInOpener();
  // Replaces the handler from SetUp with one that also changes the parameters; the addition must
  // reach the program as its third argument.
  release.OnSetAppParamBefore = [this](TUpdateEngine&, std::string& params) {
    trace.push_back("before(" + params + ")");
    params += " --changed";
  };
  ui.Script("AskYesNo", true);
  // The control file holds a backslash and an n, not a line break; the dialogs get a carriage
  // return in its place. {TMP} becomes the engine's temporary folder, dir/tmp, and the page's
  // backslashes become the system's separators.
  Read("[action]\nmsg=Line one\\nLine two\nhtmldlg={TMP}\\pages\\intro.html\nrunbefore=" + program.string() +
       "\nrunbeforeparam=-a \"two words\"\nshowURL=https://updates.example/news?id=7&lang=en\n"
       "query=Install\\nnow?\n[custom]\nprocessmsg=the message\nprocessparam=the parameter\n");
  EXPECT_EQ(release.HandleActions(), 0);

  EXPECT_THAT(Reports(), ElementsAre("934  3,0", "935  7,0", "942  3,0", "936  3,0"));
  EXPECT_THAT(trace, ElementsAre("934", "935", "before(-a \"two words\")",
                                 "custom(the message|the parameter)", "942", "936"));
  // ASSERT, because the lines below index into the calls.
  ASSERT_EQ(ui.Calls().size(), 3u);
  EXPECT_EQ(ui.Calls()[0].step, "ShowInformation");
  EXPECT_THAT(ui.Calls()[0].args, ElementsAre("Line one\rLine two"));
  EXPECT_EQ(ui.Calls()[1].step, "ShowHTMLPage");
  EXPECT_THAT(ui.Calls()[1].args, ElementsAre((dir / "tmp" / "pages" / "intro.html").string()));
  EXPECT_EQ(ui.Calls()[2].step, "AskYesNo");
  EXPECT_THAT(ui.Calls()[2].args, ElementsAre("Install\rnow?", "information"));

  // The program is one argument, blanks and all; its parameters as the event left them.
  EXPECT_EQ(WaitForArgs(program), "-a\ntwo words\n--changed\n");
  // The address as it was read, as one argument.
  EXPECT_EQ(WaitForArgs(opener), "https://updates.example/news?id=7&lang=en\n");
}

// Shell syntax is put into both the parameters and the address. A shell would run touch and make
// the planted file, or send output to a file x; the checks at the end look for both. The records
// show the text unchanged instead.
TEST_F(Actions, ProgramsAndAddressesNeverReachAShell) {
  const fs::path program = RecordingProgram("bin/tool");
  const fs::path opener = StandInOpener();
  const std::string planted = (dir / "planted").string();
  Read("[action]\nrunbefore=tool\nrunbeforeparam=$(touch " + planted + ") ;touch " + planted +
       " 'q' `id` | >x\nshowURL=https://h.example/$(touch " + planted + ");touch " + planted + "\n");
  EXPECT_EQ(release.HandleActions(), 0);
  // The parameters are split at blanks and nothing else happens to them: "$(touch" and the path
  // with its ")" are two arguments, and single quotes, backquotes, the bar and ">x" stay as
  // written.
  EXPECT_EQ(WaitForArgs(program), "$(touch\n" + planted + ")\n;touch\n" + planted + "\n'q'\n`id`\n|\n>x\n");
  // The address is not split at all: blanks included, it is one argument and so one line of the
  // record.
  EXPECT_EQ(WaitForArgs(opener), "https://h.example/$(touch " + planted + ");touch " + planted + "\n");
  EXPECT_FALSE(fs::exists(planted));
  EXPECT_FALSE(fs::exists(dir / "work/x"));
}

TEST_F(Actions, AProgramOrAddressThatCannotBeOpenedIsNoFailure) {
  // No address handler on the PATH (on Windows none for the address's scheme),
  // and a program that is not there.
  ScopedEnv path("PATH", (dir / "bin").string());
#ifdef _WIN32
  const std::string address = "kv-unhandled://h.example/";
#else
  const std::string address = "https://h.example/";
#endif
  // The program is given by its full path, so the changed PATH matters for the address handler
  // alone. Report 942 is still expected for the address, while the program that cannot start
  // leaves no report.
  Read("[action]\nrunbefore=" + (dir / "missing/tool").string() + "\nshowURL=" + address + "\n");
  EXPECT_EQ(release.HandleActions(), 0);
  EXPECT_THAT(Reports(), ElementsAre("942  3,0"));
  EXPECT_THAT(trace, ElementsAre("before()", "custom(|)", "942"));
}

// Runs once with a scripted No and once with no UI at all; both must give the same reports, the
// same -1 and the same change of AppClose.
TEST_F(Actions, AQuestionAnsweredNoStopsAfterTheActionsBeforeIt) {
  const fs::path program = RecordingProgram("bin/tool");
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "no UI: questions are answered No" : "answered No");
    release.UI = silent ? nullptr : &ui;
    ui.Script("AskYesNo", false);
    // The record of the first round would otherwise satisfy WaitForArgs in the second, even if the
    // program had not been started again.
    fs::remove(Args(program));
    Read("[application]\nappupdate=1\nappname=" + program.string() +
         "\n[action]\nmsg=Hello\nrunbefore=" + program.string() + "\nquery=Go on?\n");
    // AppClose starts out true for this control file, so the false after HandleActions comes from
    // the answer No.
    ASSERT_TRUE(release.AppClose());
    EXPECT_EQ(release.HandleActions(), -1);
    EXPECT_FALSE(release.AppClose());
    EXPECT_THAT(Reports(), ElementsAre("934  3,0", "936  3,0"));
    EXPECT_TRUE(WaitForArgs(program));  // it ran, and nothing is undone
  }
}

// Cancel comes before HandleActions, yet the message and the question are still shown and
// reported; the cancellation shows only in the result. AppClose stays true, unlike after an answer
// of No.
TEST_F(Actions, ACancelledRunStopsOnceItsActionsHaveRun) {
  ui.Script("AskYesNo", true);
  Read("[application]\nappupdate=1\nappname=x\n[action]\nmsg=Hello\nquery=Go on?\n");
  release.Cancel();
  EXPECT_EQ(release.HandleActions(), -1);
  EXPECT_THAT(Reports(), ElementsAre("934  3,0", "936  3,0"));
  EXPECT_TRUE(release.AppClose());  // the question was answered Yes
}

// Everything that would make UpdateActions do something is set up first: a store, an enabled post,
// a new address, a program to run and arrived downloads. The empty results can then come only from
// the cancellation.
TEST_F(Actions, AfterACancelledRunNothingIsDone) {
  const fs::path program = RecordingProgram("bin/after");
  ConfigureStore();
  release.PostUpdateInfo.Enabled = true;
  bool asked = false;
  release.OnBeforePost = [&](TUpdateEngine&, bool&) { asked = true; };
  Read("[action]\nupdateURL=https://new.example/KVUpdate7.inf\nrunafter=" + program.string() + "\n");
  release.UpdateDateGet();  // the store was consulted
  release.SetDownloadsArrived(true);
  release.Cancel();
  EXPECT_EQ(release.UpdateActions(), -1);
  EXPECT_THAT(release.reports, IsEmpty());
  EXPECT_THAT(trace, IsEmpty());
  EXPECT_FALSE(asked);
  EXPECT_EQ(release.posts, 0);
  EXPECT_EQ(Stored(), "");
  EXPECT_FALSE(fs::exists(Args(program)));
}

TEST_F(Actions, AfterTheUpdateEveryActionRunsInItsOrder) {
  const fs::path program = RecordingProgram("bin/after");
  // The parameter 7.1 is turned into --done "7.1". The quotes group an argument and are dropped,
  // so the program records --done and 7.1 on two lines.
  release.OnSetAppParamAfter = [this](TUpdateEngine&, std::string& params) {
    trace.push_back("after(" + params + ")");
    params = "--done \"" + params + "\"";
  };
  TUpdateUtility utility;
  release.Utility = &utility;
  release.ApplyPatch = true;
  Read("[action]\nupdateURL=https://new.example/KVUpdate7.inf\nrunafter=after\nrunafterparam=7.1\n");
  EXPECT_EQ(release.UpdateActions(), 0);
  EXPECT_THAT(Reports(), ElementsAre("941  3,0", "948  3,0"));
  EXPECT_THAT(trace, ElementsAre("941", "after(7.1)", "948"));
  EXPECT_EQ(release.patchers_extracted, 1);
  EXPECT_EQ(WaitForArgs(program), "--done\n7.1\n");
  // With nowhere to keep it, the new address is reported and not stored.
  EXPECT_FALSE(store.Touched());

  // The patcher only when patches are applied; no program without its entry.
  release.ApplyPatch = false;
  // The parameter event is raised even though there is no runafter entry. The count of extracted
  // patchers is not reset between the two halves, so a value still at 1 means that no second
  // extraction took place.
  Read("[action]\nrunafterparam=x\n");
  EXPECT_EQ(release.UpdateActions(), 0);
  EXPECT_THAT(trace, ElementsAre("after(x)", "948"));
  EXPECT_EQ(release.patchers_extracted, 1);
}

// The address is read back in two ways: as the stored value, and as the address the engine would
// use for its next control file.
TEST_F(Actions, TheNewControlFileAddressIsKept) {
  ConfigureStore();
  Read("[action]\nupdateURL=https://new.example/downloads/KVUpdate7.inf\n");
  EXPECT_EQ(release.UpdateActions(), 0);
  EXPECT_EQ(release.URLGet(), "https://new.example/downloads/KVUpdate7.inf");
  EXPECT_EQ(release.GetControlFileURL(), "https://new.example/downloads/KVUpdate7.inf");
}

// Each row gives the two answers of the handlers and what must follow. In the last row the post is
// made once, but the refused result gives -1 and the trace ends at "post-result", without the
// later parameter event or report 948.
TEST_F(Actions, ThePostAndItsEvents) {
  struct Case {
    const char* name;
    bool enabled, allow_post, allow_result;
    int result, posts;
    std::vector<std::string> trace;
  };
  const std::vector<Case> cases = {
      {"not enabled", false, true, true, 0, 0, {"after()", "948"}},
      {"refused before", true, false, true, 0, 0, {"before-post", "after()", "948"}},
      {"posted", true, true, true, 0, 1, {"before-post", "post-result", "after()", "948"}},
      {"result refused", true, true, false, -1, 1, {"before-post", "post-result"}},
  };
  ConfigureStore();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each row, since a date or address stored by an earlier row would hide that the
    // refused one stores nothing.
    store.Clear();
    release.posts = 0;
    release.PostUpdateInfo.Enabled = c.enabled;
    // Both handlers check that permission is granted unless they take it back, then put in the
    // row's own answer.
    release.OnBeforePost = [&](TUpdateEngine&, bool& allow) {
      EXPECT_TRUE(allow);
      trace.push_back("before-post");
      allow = c.allow_post;
    };
    release.OnProcessPostResult = [&](TUpdateEngine&, bool& allow) {
      EXPECT_TRUE(allow);
      trace.push_back("post-result");
      allow = c.allow_result;
    };
    Read("[action]\nupdateURL=https://new.example/KVUpdate7.inf\n");
    // Together with the arrived downloads this meets the conditions for storing the date, so its
    // absence in the last row is due to the refusal.
    release.UpdateDateGet();
    release.SetDownloadsArrived(true);
    // Drops what reading the control file and the preparations left, so the expected lists begin
    // with UpdateActions.
    trace.clear();
    // Only report 948 is traced; the report about the new address would otherwise have to appear
    // in the rows as well. This relies on a report being in the list before OnStatus is raised for
    // it.
    release.OnStatus = [&](TUpdateEngine&, const std::string&, int, int) {
      if (release.reports.back().id == 948) trace.push_back("948");
    };
    EXPECT_EQ(release.UpdateActions(), c.result);
    EXPECT_EQ(release.posts, c.posts);
    EXPECT_EQ(trace, c.trace);
    // A refused result skips the date, the address and the rest.
    EXPECT_EQ(Stored().find("LastDate=") != std::string::npos, c.result == 0);
    EXPECT_EQ(Stored().find("LastURL=") != std::string::npos, c.result == 0);
  }
}

// Two conditions must both hold: the store was consulted and the downloads arrived. The rows try
// both together and then each one alone.
TEST_F(Actions, TheReleaseDateIsStoredOnlyWhenEveryDownloadArrived) {
  ConfigureStore();
  struct Case {
    bool store_consulted, arrived, stored;
  };
  for (const Case& c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
    SCOPED_TRACE(std::to_string(c.store_consulted) + std::to_string(c.arrived));
    store.Clear();
    // A new engine for each row, because a flag set by UpdateDateGet in the first row would carry
    // over to the last, where the store must count as not consulted.
    TActionsEngine engine;  // its FSaveUpdate starts cleared
    Configure(engine);
    ASSERT_EQ(Fetch(engine, "[update]\nversion=7.1\n"), 0);
    engine.LastURLEntry = release.LastURLEntry;
    if (c.store_consulted) engine.UpdateDateGet();
    engine.SetDownloadsArrived(c.arrived);
    // 21 December 2024, 10:30 becomes LastDate=21/12/2024 and LastTime=10:30:00. The first row
    // compares the whole file, so it also shows that no address is written when the control file
    // names none.
    engine.SetNewVersionDate(DayNumber(2024, 12, 21, 10, 30));
    EXPECT_EQ(engine.UpdateActions(), 0);
    if (c.stored)
      EXPECT_EQ(Stored(), "[Last]\nLastDate=21/12/2024\nLastTime=10:30:00\n");
    else
      EXPECT_EQ(Stored().find("LastDate"), std::string::npos);
  }
}

}  // namespace
