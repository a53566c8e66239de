// DoThreadUpdate against whole releases served by nginx, with the scripted
// window interface: the test's thread plays the main thread, running what the
// worker posts until the run has ended.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/PathText.h"
#include "platform/ProcessInfo.h"
#include "tests/engine/ScratchUpdateStore.h"
#include "tests/engine/ServedControlFile.h"
#include "tests/peers/SharedPeers.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ScriptedEngineUI.h"

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace std::chrono_literals;

namespace {

const char kNewRelease[] = "[update]\ndate=01/06/2030\n";
const std::vector<int> kStart = {968, 966, 967, 969, 970, 963};

std::vector<int> Then(std::vector<int> ids) {
  std::vector<int> all = kStart;
  all.insert(all.end(), ids.begin(), ids.end());
  return all;
}

class TThreadEngine : public TRecordingEngine {
 public:
  // The overrides below run on the worker: the run stops before they go.
  ~TThreadEngine() override { StopThreadedRun(); }

  int stops = 0, restarts = 0;
  std::thread::id restart_thread;
  bool files_throw = false;

  int StopConnection() override {
    ++stops;
    return TRecordingEngine::StopConnection();
  }
  int GetFileUpdates() override {
    if (files_throw) throw std::runtime_error("disk gone");
    return TRecordingEngine::GetFileUpdates();
  }
  void DoRestart() override {
    ++restarts;
    restart_thread = std::this_thread::get_id();
  }
};

class ThreadedRun : public TestWithNginxAndFaults {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TestWithNginxAndFaults::SetUp());
    fs::create_directories(dir / "systmp");
    fs::create_directories(dir / "target");
    tmpdir_ = std::make_unique<ScopedSystemTemp>(dir / "systmp");
    Configure(engine, ui);
    engine.OnSuccess = [this](TUpdateEngine&) { ++successes; };
    engine.OnFileDownloaded = [this](TUpdateEngine&, const std::string& f) {
      downloaded.push_back(fs::path(f).filename().string());
    };
    engine.OnThreadUpdateDone = [this](TUpdateEngine&) {
      done = true;
      done_thread = std::this_thread::get_id();
      reports_at_done = engine.reports.size();
    };
  }

  void Configure(TUpdateEngine& e, TEngineUI& with) const {
    e.UI = &with;
    e.UpdateUpdate = wuuSilent;
    e.UpdateConnect = wucConnectSilent;
    e.CABundle = nginx_->CaBundle().string();
    e.URL = Url("KVUpdate7.inf");
    e.LastURLEntry = store.Entry();
  }
  static std::string Url(const std::string& name) { return nginx_->HttpsUrl("/run/" + name); }
  static void Serve(const std::string& name, std::string_view bytes) {
    nginx_->WriteDoc("run/" + name, bytes);
  }
  // A control file naming files at these addresses, each into the scratch target folder.
  std::string Release(const std::string& head, const std::vector<std::string>& urls) const {
    std::string control = head + "[files]\ncount=" + std::to_string(urls.size()) + "\n";
    for (size_t i = 0; i < urls.size(); ++i)
      control += "[file" + std::to_string(i + 1) + "]\nurl=" + urls[i] +
                 "\ntargetdir=" + (dir / "target").string() + "\n";
    return control;
  }
  void ServeRelease(const std::string& head, const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::string> urls;
    for (const auto& [name, bytes] : files) {
      Serve(name, bytes);
      urls.push_back(Url(name));
    }
    Serve("KVUpdate7.inf", Release(head, urls));
  }
  // The reports without the connection's own (which depend on the machine).
  std::vector<int> RunReports() const {
    std::vector<int> ids;
    for (int id : engine.ReportIds())
      if (id < 918 || id > 923) ids.push_back(id);
    return ids;
  }
  // Plays the main thread until the run has ended.
  void FinishRun() {
    ASSERT_TRUE(ui.RunPostedUntil([this] { return done; })) << "the run did not end";
  }
  // Leftovers of transfers anywhere below the scratch temporary folder.
  std::vector<std::string> TransferLeftovers() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "systmp"))
      if (entry.path().filename().string().rfind("WUPD", 0) == 0) found.push_back(entry.path().string());
    return found;
  }

  const std::thread::id main = std::this_thread::get_id();
  TempDir dir;
  ScratchUpdateStore store{dir};
  TScriptedEngineUI ui;
  TThreadEngine engine;
  int successes = 0;
  std::vector<std::string> downloaded;
  bool done = false;
  std::thread::id done_thread;
  size_t reports_at_done = 0;

 private:
  std::unique_ptr<ScopedSystemTemp> tmpdir_;
};

// The whole run happens on the worker while DoThreadUpdate has long returned;
// its end comes on the main thread: OnThreadUpdateDone, then 960. A run asked
// for while it goes on is left alone. InitPath makes the program's folder
// current, on the worker, for the whole process.
TEST_F(ThreadedRun, ReturnsAtOnceRunsOnItsWorkerAndEndsOnTheMainThread) {
  const fs::path cwd = fs::current_path();
  for (bool init_path : {false, true}) {
    SCOPED_TRACE(init_path ? "InitPath" : "no InitPath");
    store.Clear();  // the stored date would leave nothing new
    fs::current_path(dir.path());
    ServeRelease(kNewRelease, {{"a.dll", "A"}, {"b.dll", "B"}});
    engine.reports.clear();
    downloaded.clear();
    successes = 0;
    done = false;

    // The worker's first report waits until DoThreadUpdate has returned.
    std::mutex gate;
    std::condition_variable opened;
    bool returned = false, waited_for_return = false;
    std::vector<std::thread::id> report_threads;
    engine.OnStatus = [&](TUpdateEngine&, const std::string&, int, int) {
      report_threads.push_back(std::this_thread::get_id());
      if (report_threads.size() > 1) return;
      std::unique_lock lock(gate);
      waited_for_return = opened.wait_for(lock, 30s, [&] { return returned; });
    };
    engine.DoThreadUpdate(init_path);
    engine.DoThreadUpdate(init_path);
    engine.DoUpdate(false);
    EXPECT_FALSE(engine.NewVersionAvailable(false));
    EXPECT_EQ(engine.NewWhatsNew(false), nullptr);
    {
      std::lock_guard lock(gate);
      returned = true;
    }
    opened.notify_all();
    FinishRun();

    EXPECT_TRUE(waited_for_return);
    EXPECT_EQ(RunReports(), Then({915, 926, 928, 929, 943, 971, 971, 915, 915, 948, 949, 949, 960}));
    EXPECT_EQ(engine.Reports(968)[0].param, "Threaded update");
    EXPECT_EQ(done_thread, main);
    EXPECT_EQ(reports_at_done, engine.reports.size() - 1);
    ASSERT_FALSE(report_threads.empty());
    EXPECT_EQ(report_threads.back(), main);
    report_threads.pop_back();
    EXPECT_THAT(report_threads, Each(Not(main)));
    EXPECT_EQ(successes, 1);
    EXPECT_THAT(downloaded, ElementsAre("KVUpdate7.inf", "a.dll", "b.dll"));
    EXPECT_EQ(ReadFileBytes(dir / "target/b.dll"), "B");
    // "." after the final delimiter: the runtime of Windows finds no folder "name\\".
    EXPECT_TRUE(fs::equivalent(fs::current_path(),
                               init_path ? PathFromUtf8(OwnExecutableFolder() + ".") : dir.path()));
  }
  fs::current_path(cwd);
}

// The query, the what's-new dialog, the login a 401 asks for and the progress
// window are all shown on the main thread, in the run's order; the login's
// entered texts come back to the worker, the bar ends full, and the worker's
// pumping never reaches the window.
TEST_F(ThreadedRun, DialogsLoginAndProgressReachTheMainThread) {
  const std::string body(40000, 'p');
  Serve("big.bin", body);
  Serve("news.txt", "What is new");
  Serve("KVUpdate7.inf", Release(std::string(kNewRelease) +
                                     "[action]\nquery=Go on?\n[whatsnew]\nfile=" + Url("news.txt") + "\n",
                                 {nginx_->HttpsUrl("/private/run/big.bin")}));
  engine.ShowDownloadProgress = true;
  engine.Authenticate = waAuto;
  ui.Script("AskYesNo", true);
  ui.Script("ShowWhatsNew", true);
  ui.Script("ShowLogin", {true, nginx_->User(), nginx_->Password()});
  engine.DoThreadUpdate(false);
  FinishRun();

  EXPECT_EQ(successes, 1);
  EXPECT_EQ(ReadFileBytes(dir / "target/big.bin"), body);
  EXPECT_EQ(engine.UserID, nginx_->User());
  for (const auto& call : ui.Calls()) EXPECT_EQ(call.thread, main) << call.step;
  std::vector<std::string> steps;
  std::vector<std::string> last_bar;
  for (const auto& call : ui.Calls()) {
    if (call.step == "Progress.SetBar") last_bar = call.args;
    if (call.step != "Progress.SetBar" && call.step != "Progress.SetLabel" &&
        call.step != "Progress.SetCaption")
      steps.push_back(call.step);
  }
  EXPECT_THAT(steps, ElementsAre("AskYesNo", "ShowWhatsNew", "CreateProgressWindow", "Progress.Show",
                                 "ShowLogin", "Progress.Hide", "Progress.Hide", "Progress.Destroy"));
  EXPECT_EQ(last_bar, (std::vector<std::string>{"0", "40000", "40000"}));
  EXPECT_THAT(ui.Steps(), Contains("Progress.SetLabel"));
}

// A restart the run needs is left to ThreadDone, on the main thread, after 960.
TEST_F(ThreadedRun, ANeededRestartComesFromThreadDone) {
  ServeRelease(std::string(kNewRelease) + "[application]\nappupdate=1\nappname=x\nappcomps=a.dll_NEW\n",
               {{"a.dll_NEW", "A"}});
  engine.ForceUpdate = true;
  engine.DoThreadUpdate(false);
  FinishRun();
  const std::vector<int> ids = RunReports();
  ASSERT_GE(ids.size(), 2u);
  EXPECT_THAT(std::vector<int>(ids.end() - 2, ids.end()), ElementsAre(960, 961));
  EXPECT_EQ(engine.restarts, 1);
  EXPECT_EQ(engine.restart_thread, main);
}

// What the worker throws ends the run the way it ends a plain one (the
// connection closed), and is raised on the main thread by ThreadDone after
// OnThreadUpdateDone and 960; the engine then takes the next run.
TEST_F(ThreadedRun, AnExceptionInTheWorkerIsRaisedOnTheMainThread) {
  ServeRelease(kNewRelease, {{"a.dll", "A"}});
  engine.files_throw = true;
  engine.DoThreadUpdate(false);
  EXPECT_THROW(FinishRun(), std::runtime_error);
  EXPECT_TRUE(done);
  EXPECT_EQ(done_thread, main);
  EXPECT_EQ(engine.ReportIds().back(), 960);
  EXPECT_EQ(engine.stops, 1);
  EXPECT_EQ(successes, 0);

  engine.files_throw = false;
  engine.ForceUpdate = true;
  done = false;
  engine.DoThreadUpdate(false);
  FinishRun();
  EXPECT_EQ(successes, 1);
}

// With no UI nothing can be posted to a main thread: ThreadDone runs on the
// worker at once, and what the worker threw goes to the log, not to
// std::terminate.
TEST_F(ThreadedRun, WithNoUIThreadDoneRunsOnTheWorker) {
  const fs::path log = dir / "engine.log";
  ServeRelease(kNewRelease, {{"a.dll", "A"}});
  std::mutex lock;
  std::condition_variable ended;
  std::thread::id ended_on;
  {
    TThreadEngine silent;
    Configure(silent, ui);
    silent.UI = nullptr;
    silent.files_throw = true;
    silent.SetLogFileName(log.string());
    silent.OnThreadUpdateDone = [&](TUpdateEngine&) {
      std::lock_guard hold(lock);
      ended_on = std::this_thread::get_id();
      ended.notify_all();
    };
    silent.DoThreadUpdate(false);
    std::unique_lock wait(lock);
    EXPECT_TRUE(ended.wait_for(wait, 30s, [&] { return ended_on != std::thread::id(); }));
  }
  engine.SetLogFileName("WUPDATE.LOG");
  EXPECT_NE(ended_on, main);
  EXPECT_THAT(ReadFileBytes(log), HasSubstr("Threaded update failed: disk gone"));
  EXPECT_THAT(ui.Calls(), IsEmpty());
}

// The main thread's Cancel reaches the worker's transfer even while it waits
// for data; the files after it are not fetched, and the run is no success.
TEST_F(ThreadedRun, CancelFromTheMainThreadStopsTheWorkersTransfer) {
  Serve("a.dll", "A");
  Serve("KVUpdate7.inf", Release(kNewRelease, {faults_->Url("/stall/40000/60000"), Url("a.dll")}));
  engine.ShowDownloadProgress = true;
  engine.DoThreadUpdate(false);
  ASSERT_TRUE(ui.RunPostedUntil([&] {
    const auto steps = ui.Steps();
    return std::find(steps.begin(), steps.end(), "Progress.SetBar") != steps.end();
  }));
  engine.Cancel();
  FinishRun();
  EXPECT_TRUE(engine.Cancelled());
  EXPECT_EQ(engine.Reports(946).size(), 2u);
  EXPECT_EQ(successes, 0);
  EXPECT_FALSE(fs::exists(dir / "target/a.dll"));
  EXPECT_THAT(TransferLeftovers(), IsEmpty());
}

// The engine destroyed during a threaded run: the destructor cancels the run
// and waits for the worker without waiting for the main thread, whatever the
// worker was waiting for; the windows made for the run go, and what the worker
// had posted (ThreadDone among it) does nothing afterwards.
TEST_F(ThreadedRun, DestroyingTheEngineDuringARunCancelsItAndWaits) {
  struct Case {
    const char* what;
    std::string control;
    bool progress;
    std::string target;
  } cases[] = {
      {"waiting for the answer to a question",
       Release(std::string(kNewRelease) + "[action]\nquery=Go on?\n", {Url("a.dll")}), false, "a.dll"},
      // Half the body, then a minute of silence.
      {"in a stalled transfer", Release(kNewRelease, {faults_->Url("/stall/40000/60000")}), true, "60000"},
  };
  Serve("a.dll", "A");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store.Clear();
    Serve("KVUpdate7.inf", c.control);
    TScriptedEngineUI fresh;
    bool ended = false;
    auto e = std::make_unique<TUpdateEngine>();
    Configure(*e, fresh);
    e->ShowDownloadProgress = c.progress;
    e->OnThreadUpdateDone = [&](TUpdateEngine&) { ended = true; };
    e->DoThreadUpdate(false);
    if (c.progress) {
      ASSERT_TRUE(fresh.RunPostedUntil([&] {
        const auto steps = fresh.Steps();
        return std::find(steps.begin(), steps.end(), "Progress.SetBar") != steps.end();
      }));
    } else {
      ASSERT_TRUE(fresh.WaitForPost());  // the question, not yet run
    }
    e.reset();
    const std::vector<std::string> steps = fresh.Steps();
    fresh.RunPosted();
    EXPECT_EQ(fresh.Steps(), steps);
    if (c.progress) {
      ASSERT_FALSE(steps.empty());
      EXPECT_EQ(steps.back(), "Progress.Destroy");
    } else {
      EXPECT_THAT(steps, IsEmpty());
    }
    EXPECT_FALSE(ended);
    EXPECT_FALSE(fs::exists(dir / "target" / c.target));
    EXPECT_THAT(TransferLeftovers(), IsEmpty());
  }
}

}  // namespace
