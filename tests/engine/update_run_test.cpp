// DoUpdate and the two queries against whole releases served by nginx: the
// control file, its texts and its files, with the scripted window interface.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/UnfinishedUpdate.h"
#include "tests/engine/ScratchUpdateStore.h"
#include "tests/engine/ServedControlFile.h"
#include "tests/engine/StandInProgram.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ScriptedEngineUI.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Newer than anything stored; and one whose size check finds the installed
// file current (made by the fixture).
const char kNewRelease[] = "[update]\ndate=01/06/2030\n";
// Empty until SetUp fills it, because the text holds a path inside the fixture's own temporary
// folder. Read it only in a test body, where it names that test's installed.dll.
std::string kCurrentRelease;

// The reports that begin every run.
const std::vector<int> kStart = {968, 966, 967, 969, 970, 963};

class TRunEngine : public TRecordingEngine {
 public:
  int restarts = 0, stops = 0;
  bool offline = false, files_throw = false;
  std::function<void()> during_files;

  TConnectionResult StartConnection() override {
    return offline ? crOffline : TRecordingEngine::StartConnection();
  }
  int StopConnection() override {
    ++stops;
    return TRecordingEngine::StopConnection();
  }
  int GetFileUpdates() override {
    if (during_files) during_files();
    if (files_throw) throw std::runtime_error("disk gone");
    return TRecordingEngine::GetFileUpdates();
  }
  void DoRestart() override { ++restarts; }
  bool ProgressWindowOpen() const { return FProgressForm != nullptr; }
};

class UpdateRun : public TestWithNginx {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TestWithNginx::SetUp());
    fs::create_directories(dir / "systmp");
    fs::create_directories(dir / "target");
    tmpdir_ = std::make_unique<ScopedSystemTemp>(dir / "systmp");
    engine.UI = &ui;
    engine.UpdateUpdate = wuuSilent;
    engine.UpdateConnect = wucConnectSilent;
    engine.CABundle = nginx_->CaBundle().string();
    engine.URL = Url("KVUpdate7.inf");
    engine.LastURLEntry = store.Entry();
    engine.OnSuccess = [this](TUpdateEngine&) { ++successes; };
    kCurrentRelease =
        "[update]\nnewsize=3\nlocalversion=" + dir.Write("installed.dll", "abc").string() + "\n";
    engine.OnFileDownloaded = [this](TUpdateEngine&, const std::string& f) {
      downloaded.push_back(fs::path(f).filename().string());
    };
  }

  std::string Url(const std::string& name) const { return nginx_->HttpsUrl("/run/" + name); }
  void Serve(const std::string& name, std::string_view bytes) const {
    nginx_->WriteDoc("run/" + name, bytes);
  }
  // A release of the named files, each with its bytes, into the scratch target folder.
  void ServeRelease(const std::string& head, const std::vector<std::pair<std::string, std::string>>& files) {
    // The sections are numbered from 1: two files give count=2, [file1] and [file2]. The head must
    // end with a line break, since [files] is joined straight to it.
    std::string control = head + "[files]\ncount=" + std::to_string(files.size()) + "\n";
    for (size_t i = 0; i < files.size(); ++i) {
      Serve(files[i].first, files[i].second);
      control += "[file" + std::to_string(i + 1) + "]\nurl=" + Url(files[i].first) +
                 "\ntargetdir=" + (dir / "target").string() + "\n";
    }
    Serve("KVUpdate7.inf", control);
  }
  // The reports of a run without the connection's own (which depend on the machine).
  std::vector<int> RunReports() const {
    std::vector<int> ids;
    for (int id : engine.ReportIds())
      if (id < 918 || id > 923) ids.push_back(id);
    return ids;
  }
  // Lets a case list only what follows the start lines: Then({915}) is 968, 966, 967, 969, 970,
  // 963, 915.
  static std::vector<int> Then(std::vector<int> ids) {
    std::vector<int> all = kStart;
    all.insert(all.end(), ids.begin(), ids.end());
    return all;
  }
  std::string StoredDate() const { return store.Stored(); }

  TempDir dir;
  // Built from dir, which must therefore stay declared above it.
  ScratchUpdateStore store{dir};
  // Declared before the engine, so it outlives the pointer the engine holds to it.
  TScriptedEngineUI ui;
  TRunEngine engine;
  int successes = 0;
  std::vector<std::string> downloaded;

 private:
  // Declared last and so destroyed first, while the folder it points to is still there.
  std::unique_ptr<ScopedSystemTemp> tmpdir_;
};

TEST_F(UpdateRun, ACleanRunFetchesPlacesAndSucceeds) {
  ServeRelease(kNewRelease, {{"a.dll", "A"}, {"b.dll", "B"}});
  engine.DoUpdate(false);
  // 915 comes once for each of the three files fetched, the control file included, and 971 once
  // for each of the two release files. The pair of 949 closes the run, as it does in the early
  // stops below.
  EXPECT_EQ(RunReports(), Then({915, 926, 928, 929, 943, 971, 971, 915, 915, 948, 949, 949}));
  EXPECT_EQ(successes, 1);
  EXPECT_THAT(downloaded, ElementsAre("KVUpdate7.inf", "a.dll", "b.dll"));
  EXPECT_EQ(ReadFileBytes(dir / "target/b.dll"), "B");
  EXPECT_NE(StoredDate(), "");
  EXPECT_EQ(engine.restarts, 0);
  EXPECT_FALSE(fs::exists(engine.ControlFileName()));
  EXPECT_EQ(engine.Reports(968)[0].param, "Non threaded update");
  EXPECT_EQ(engine.Reports(963)[0].param, "2.2.12.0");
}

// The expected numbers show how far each run came before it ended. One engine goes through all the
// cases, so the reports, the successes, the stops and the interface are set anew for each of them.
TEST_F(UpdateRun, RunsThatStopEarly) {
  struct Case {
    const char* what;
    std::string control;  // empty: none served
    std::vector<int> after_start;
    bool force = false, signature = false;
    bool query_answer = true, whatsnew_answer = true;
  } cases[] = {
      {"no control file", "", {915, 916, 925, 949, 949}},
      {"signature rejected", "[update]\nsignature=forged\n", {915, 926, 927, 949, 949}, false, true},
      {"no new version", kCurrentRelease, {915, 926, 932, 930, 949, 949}},
      {"forced, but no files", kCurrentRelease, {915, 926, 949, 949}, true},
      {"query refused",
       std::string(kNewRelease) + "[action]\nquery=Go on?\n",
       {915, 926, 928, 929, 936, 949, 949}},
      {"what's new refused",
       std::string(kNewRelease) + "[whatsnew]\nfile=" + Url("news.txt") +
           "\n[eula]\nfile=" + Url("eula.txt") + "\n",
       {915, 926, 928, 929, 937, 915, 938, 939, 915, 949, 949},
       false,
       false,
       true,
       false},
  };
  Serve("news.txt", "news");
  Serve("eula.txt", "licence");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine.reports.clear();
    // A new interface for each case keeps the answers and recorded steps of one out of the next.
    TScriptedEngineUI fresh;
    engine.UI = &fresh;
    successes = 0;
    Serve("KVUpdate7.inf", c.control.empty() ? "" : c.control + "[application]\nappupdate=1\nappname=x\n");
    // The document of the case or test before may still be there, so it has to be taken away for
    // the server to find none.
    if (c.control.empty()) fs::remove(nginx_->DocRoot() / "run/KVUpdate7.inf");
    engine.ForceUpdate = c.force;
    engine.SignatureCheck = c.signature;
    fresh.Script("AskYesNo", c.query_answer);
    fresh.Script("ShowWhatsNew", c.whatsnew_answer);
    engine.DoUpdate(false);
    // The licence is fetched after a refused text, but never shown.
    if (!c.whatsnew_answer) {
      EXPECT_THAT(fresh.Steps(), ::testing::Not(::testing::Contains("ShowLicence")));
    }
    EXPECT_EQ(RunReports(), Then(c.after_start));
    EXPECT_EQ(successes, 0);
    EXPECT_FALSE(engine.AppNeedsRestart());
    // The connection is closed exactly once wherever the run ended, even when the control file
    // could not be fetched.
    EXPECT_EQ(engine.stops, 1);
    engine.stops = 0;
  }
  // The interface of the last case went with the loop, and the engine must not keep a pointer to
  // it.
  engine.UI = &ui;
}

TEST_F(UpdateRun, DownloadsRefusedBeforehandFetchNothing) {
  ServeRelease(kNewRelease, {{"a.dll", "A"}, {"b.dll", "B"}});
  std::vector<std::string> listed;
  engine.OnBeforeDownloads = [&](TUpdateEngine& sender, bool& allow) {
    for (int i = 0; i < sender.FileList().Count(); ++i) listed.push_back(sender.FileList()[i].URL);
    allow = false;
  };
  engine.DoUpdate(false);
  EXPECT_THAT(listed, ElementsAre(Url("a.dll"), Url("b.dll")));
  // No download, and no closing actions.
  EXPECT_EQ(RunReports(), Then({915, 926, 928, 929, 943, 971, 971, 949, 949}));
  EXPECT_THAT(downloaded, ElementsAre("KVUpdate7.inf"));
  EXPECT_FALSE(fs::exists(dir / "target/a.dll"));
  EXPECT_EQ(successes, 0);
  EXPECT_EQ(StoredDate(), "");
  EXPECT_FALSE(engine.AppNeedsRestart());
}

TEST_F(UpdateRun, NoConnectionEndsAfterTheStartLines) {
  engine.offline = true;
  engine.DoUpdate(false);
  // The unfiltered numbers are compared here, so not even a report of the connection may follow
  // the start lines.
  EXPECT_EQ(engine.ReportIds(), kStart);
  EXPECT_EQ(engine.stops, 0);
  EXPECT_EQ(successes, 0);
  EXPECT_FALSE(engine.NewVersionAvailable(false));
  EXPECT_EQ(engine.NewWhatsNew(false), nullptr);
}

// The control file still lists a.dll after it is removed from the server. Its failure costs the
// run its success and the stored date, but not the other file: b.dll is fetched and placed all the
// same.
TEST_F(UpdateRun, AFailedDownloadIsNoSuccessAndStoresNoDate) {
  ServeRelease(kNewRelease, {{"a.dll", "A"}, {"b.dll", "B"}});
  fs::remove(nginx_->DocRoot() / "run/a.dll");
  engine.DoUpdate(false);
  EXPECT_EQ(engine.Reports(946).size(), 1u);
  EXPECT_EQ(successes, 0);
  EXPECT_EQ(StoredDate(), "");
  EXPECT_EQ(ReadFileBytes(dir / "target/b.dll"), "B");
}

// The control file names c.dll as a component and sets a program to run afterwards, so the checks
// can show that a cancelled run does neither the restart nor the program. a.dll was complete
// before the cancel and is not among the failures; c.dll is, though its turn came after it.
TEST_F(UpdateRun, CancelDuringTheSecondOfThreeFiles) {
  const std::string big(20000, 'x');
  const fs::path runafter = RecordingProgram(dir, "after");
  ServeRelease(std::string(kNewRelease) +
                   "[application]\nappupdate=1\nappname=x\nappcomps=c.dll\n[action]\nrunafter=" +
                   runafter.string() + "\n",
               {{"a.dll", big}, {"b.dll", big}, {"c.dll", big}});
  // With 20,000 bytes a file there is room to stop b.dll after 4,096 of them, when it has begun
  // but is not complete.
  engine.OnFileProgress = [](TUpdateEngine& e, const std::string& file, int pos, int) {
    if (file.find("b.dll") != std::string::npos && pos >= 4096) e.Cancel();
  };
  engine.DoUpdate(false);
  std::vector<std::string> failed;
  for (const auto& r : engine.Reports(946)) failed.push_back(fs::path(r.param).filename().string());
  EXPECT_THAT(failed, ElementsAre("b.dll", "c.dll"));
  EXPECT_TRUE(engine.Reports(948).empty());  // UpdateActions did nothing
  EXPECT_FALSE(fs::exists(Args(runafter)));
  EXPECT_EQ(successes, 0);
  EXPECT_EQ(engine.restarts, 0);
  EXPECT_EQ(StoredDate(), "");
}

// The same release without force ends at 930, as the "no new version" case shows, so the success
// here comes from the skipped check. The fetched file is listed in appcomps, which brings report
// 962 and a single restart.
TEST_F(UpdateRun, ForceUpdateSkipsTheVersionCheckAndComponentsRestart) {
  ServeRelease(kCurrentRelease + "[application]\nappupdate=1\nappname=x\nappcomps=a.dll_NEW\n",
               {{"a.dll_NEW", "A"}});
  engine.ForceUpdate = true;
  engine.DoUpdate(false);
  for (int id : {928, 929, 930}) EXPECT_TRUE(engine.Reports(id).empty()) << id;
  EXPECT_EQ(engine.Reports(962).size(), 1u);
  EXPECT_EQ(successes, 1);
  EXPECT_TRUE(engine.AppNeedsRestart());
  EXPECT_EQ(engine.restarts, 1);
}

TEST_F(UpdateRun, TheProgressWindowLivesOnlyWhileFilesAreFetched) {
  ServeRelease(kNewRelease, {{"a.dll", "A"}});
  engine.ShowDownloadProgress = true;
  bool open_during = false;
  engine.during_files = [&] { open_during = engine.ProgressWindowOpen(); };
  engine.DoUpdate(false);
  EXPECT_TRUE(open_during);
  EXPECT_FALSE(engine.ProgressWindowOpen());
  // Also when the fetching throws; the connection is closed and the control file gone.
  engine.files_throw = true;
  engine.ForceUpdate = true;  // the first run stored the release's date
  engine.stops = 0;
  EXPECT_THROW(engine.DoUpdate(false), std::runtime_error);
  EXPECT_FALSE(engine.ProgressWindowOpen());
  EXPECT_EQ(engine.stops, 1);
  EXPECT_FALSE(fs::exists(engine.ControlFileName()));
  std::vector<std::string> window;
  for (const std::string& s : ui.Steps())
    if (s.rfind("Progress.", 0) == 0 && s != "Progress.SetBar" && s != "Progress.SetLabel" &&
        s != "Progress.SetCaption")
      window.push_back(s);
  // The second run throws before the base's file step, so it lacks the Show and the first Hide
  // that step gives. Its Hide and Destroy come from the clean-up that runs in both cases.
  EXPECT_THAT(window, ElementsAre("Progress.Show", "Progress.Hide", "Progress.Hide", "Progress.Destroy",
                                  "Progress.Hide", "Progress.Destroy"));
}

TEST_F(UpdateRun, ARunStartedDuringARunDoesNothing) {
  ServeRelease(kNewRelease, {{"a.dll", "A"}});
  // Starts as true, so the test also fails if the file step, and with it the callback, is never
  // reached.
  bool nested_found = true;
  engine.during_files = [&] {
    const size_t before = engine.reports.size();
    engine.DoUpdate(false);
    // The query is evaluated before the count is compared, so a report from either nested call
    // would show.
    nested_found = engine.NewVersionAvailable(false) || engine.reports.size() != before;
  };
  engine.DoUpdate(false);
  EXPECT_FALSE(nested_found);
  EXPECT_EQ(successes, 1);
}

// For an unconditional release the files decide: newsize=3 fits the installed 3 bytes and gives
// false, newsize=4 does not and gives true.
TEST_F(UpdateRun, NewVersionAvailable) {
  Serve("current.dll", "abc");
  dir.Write("installed.dll", "abc");
  struct Case {
    const char* what;
    std::string control;
    bool available;
  } cases[] = {
      {"newer date", kNewRelease, true},
      {"the installed file is current", kCurrentRelease, false},
      {"unconditional, every file current",
       "[update]\nunconditional=1\n[files]\ncount=1\n[file1]\nurl=" + Url("current.dll") +
           "\nnewsize=3\nlocalversion=" + (dir / "installed.dll").string() + "\n",
       false},
      {"unconditional, a file to fetch",
       "[update]\nunconditional=1\n[files]\ncount=1\n[file1]\nurl=" + Url("current.dll") +
           "\nnewsize=4\nlocalversion=" + (dir / "installed.dll").string() + "\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Serve("KVUpdate7.inf", c.control);
    engine.stops = 0;
    EXPECT_EQ(engine.NewVersionAvailable(false), c.available);
    EXPECT_EQ(engine.stops, 1);
    EXPECT_FALSE(fs::exists(engine.ControlFileName()));
  }
  // The query fetches the control file alone, even in the cases that answer true.
  EXPECT_THAT(downloaded, ::testing::Each("KVUpdate7.inf"));
}

TEST_F(UpdateRun, NewWhatsNewGivesThePlainTextAsTheHandlerLeftIt) {
  Serve("news.txt", "line one\r\nline two\r\n");
  Serve("KVUpdate7.inf", std::string(kNewRelease) + "[whatsnew]\nfile=" + Url("news.txt") + "\n");
  engine.OnDownloadedWhatsNew = [](TUpdateEngine&, TStringList& list, int&) { list.push_back("added"); };
  auto list = engine.NewWhatsNew(false);
  ASSERT_NE(list, nullptr);
  EXPECT_THAT(*list, ElementsAre("line one", "line two", "added"));
  // The address stays the same; the rich text behind it gives null and not its raw markup.
  Serve("news.txt", "{\\rtf1 rich}");
  EXPECT_EQ(engine.NewWhatsNew(false), nullptr);
  Serve("KVUpdate7.inf", kCurrentRelease + "[whatsnew]\nfile=" + Url("news.txt") + "\n");
  EXPECT_EQ(engine.NewWhatsNew(false), nullptr);
}

// A release whose check reads a file already current (as after a run cut off
// once that file was placed) is still found new until the whole update is
// over: a run that failed, or whose caller has steps of its own left, is done
// again; a successful run, or the caller's UpdateFinished(), ends that.
TEST_F(UpdateRun, AnUpdateCutOffIsFoundNewUntilEveryStepIsDone) {
  // The size check calls this release current, so each later answer of true comes from the mark
  // and not from the version.
  ServeRelease(kCurrentRelease, {{"a.dll", "A"}, {"b.dll", "B"}});
  EXPECT_FALSE(engine.NewVersionAvailable(false));
  fs::remove(nginx_->DocRoot() / "run/a.dll");
  // Stays on for the rest of the test, as the version check would otherwise end the runs before
  // any file. It does not sway the query, which can still answer false.
  engine.ForceUpdate = true;
  engine.DoUpdate(false);
  EXPECT_EQ(successes, 0);
  EXPECT_TRUE(engine.NewVersionAvailable(false));

  Serve("a.dll", "A");
  // The run succeeds, yet the mark stays until UpdateFinished() is called.
  engine.CallerFinishesUpdate = true;
  engine.DoUpdate(false);
  EXPECT_EQ(successes, 1);
  EXPECT_TRUE(engine.NewVersionAvailable(false));
  engine.UpdateFinished();
  EXPECT_FALSE(engine.NewVersionAvailable(false));

  engine.CallerFinishesUpdate = false;
  fs::remove(nginx_->DocRoot() / "run/b.dll");
  // This run fails on b.dll and leaves a mark, which the complete run after it ends by itself.
  engine.DoUpdate(false);
  Serve("b.dll", "B");
  engine.DoUpdate(false);
  EXPECT_EQ(successes, 2);
  EXPECT_FALSE(engine.NewVersionAvailable(false));
  // The mark is of one control file: another address is not held by it.
  fs::remove(nginx_->DocRoot() / "run/a.dll");
  engine.DoUpdate(false);
  // nginx serves the same document for a query string, so only the address differs.
  engine.URL = Url("KVUpdate7.inf?other");
  EXPECT_FALSE(engine.NewVersionAvailable(false));
}

// The restart helper ends a mark only when the whole rest was handed over to
// it: one still "unfinished" tells that whoever handed over was cut off.
TEST(UnfinishedUpdateMark, TheHelperRemovesOnlyAHandedOverMark) {
  TempDir dir;
  const std::string folder = dir.path().string() + "/";
  const std::string url = "https://example.test/KVUpdate7.inf";
  MarkUpdateUnfinished(folder, url);
  EndHandedOverUpdate(folder);
  EXPECT_TRUE(UpdateIsUnfinished(folder, url));
  EXPECT_FALSE(UpdateIsUnfinished(folder, url + "x"));
  MarkUpdateHandedOver(folder, url);
  // Handing over does not end the mark: the update counts as unfinished until the helper is
  // through.
  EXPECT_TRUE(UpdateIsUnfinished(folder, url));
  EndHandedOverUpdate(folder);
  EXPECT_FALSE(UpdateIsUnfinished(folder, url));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
