// A whole update of a sample release, killed with SIGKILL at chosen calls and
// at random times, many times over: the updater's download and placing of
// files, the window's unpacking of packages, and the restart helper's copies.
// After each kill every installed file must be the old or the new one, and no
// temporary file may be left outside the private temporary folder; an
// uninterrupted run must then leave exactly the new release.
//
// KV_CRASH_KILLS sets how many kills (a small default keeps CI short);
// KV_CRASH_SEED repeats a campaign.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/crash/CrashInstallation.h"
#include "tests/crash/CrashRun.h"
#include "tests/peers/NginxServer.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

int EnvironmentNumber(const char* name, int otherwise) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : otherwise;
}

// Where the runs keep their temporary files: beside the installation, and,
// where the machine has one, on another file system, so that placing copies
// instead of renaming.
struct TLayout {
  std::string name;
  fs::path temp;
  std::map<std::pair<std::string, std::string>, long> calls;  // (program, kind): how many a whole run makes
  double seconds = 0;                                         // a whole run
};

std::string Describe(const TKillPlan& plan) {
  if (!plan.at_call.empty()) return "killed before " + plan.at_call;
  if (plan.after_seconds >= 0) return "killed after " + std::to_string(plan.after_seconds) + " s";
  return "not killed";
}

class UpdateCrashTest : public testing::Test {};

TEST_F(UpdateCrashTest, EveryFileIsOldOrNewAfterAnyKillAndTheNextRunCompletesTheUpdate) {
  NginxServer nginx;
  ASSERT_TRUE(nginx.Ok()) << nginx.Error();
  const int wanted_kills = EnvironmentNumber("KV_CRASH_KILLS", 24);
  const unsigned seed =
      unsigned(EnvironmentNumber("KV_CRASH_SEED", int(std::random_device{}() & 0x7fffffff)));
  std::mt19937 random(seed);

  TempDir root;
  std::vector<TLayout> layouts = {{"temporary files beside the installation", root / "tmp", {}, 0}};
  fs::create_directories(root / "tmp");
  std::optional<TempDir> other_fs;
  struct stat here {
  }, shm{};
  if (stat("/dev/shm", &shm) == 0 && stat(root.path().c_str(), &here) == 0 && shm.st_dev != here.st_dev &&
      access("/dev/shm", W_OK) == 0) {
    char pattern[] = "/dev/shm/kvcrash-XXXXXX";
    if (mkdtemp(pattern)) layouts.push_back({"temporary files on another file system", pattern, {}, 0});
  }

  TCrashInstallation installation(root.path(), layouts[0].temp);
  installation.MakeRelease(nginx.DocRoot() / "downloads/version7", nginx.HttpsUrl("/downloads/version7/"),
                           KV_UPDATER_FOLDER, "127.0.0.1:" + std::to_string(nginx.HttpsPort()),
                           nginx.CaBundle());
  TCrashRunner runner(installation.Updater(), KV_CRASH_POINTS_LIBRARY, root.path(),
                      installation.Environment());

  // A whole run of each layout shows the calls there are to kill at, and how long a run lasts.
  for (TLayout& layout : layouts) {
    installation.UseTemp(layout.temp);
    runner.SetEnvironment(installation.Environment());
    installation.Reset();
    const TRunOutcome whole = runner.Run({});
    ASSERT_FALSE(whole.hung) << layout.name << ": " << whole.errors;
    EXPECT_TRUE(whole.outcome.starts_with("No problems."))
        << layout.name << ": " << whole.outcome << whole.errors;
    const auto problems = installation.ProblemsAfterCompletion();
    ASSERT_TRUE(problems.empty()) << layout.name << ": " << problems.front();
    for (const TTracedCall& call : whole.calls)
      if (IsKilledProgram(call.program)) {
        long& most = layout.calls[{call.program, call.kind}];
        most = std::max(most, call.n);
      }
    ASSERT_TRUE(layout.calls.count({"wusetup.exe", "rename"}))
        << layout.name << ": the restart helper placed nothing";
    layout.seconds = whole.seconds;
  }

  int kills = 0, at_calls = 0, by_time = 0, runs = 0, waiting = 0;
  std::set<std::string> points;
  std::vector<std::string> faults;
  for (int round = 0; kills < wanted_kills && round < 4 * wanted_kills; ++round) {
    TLayout& layout = layouts[size_t(round) % layouts.size()];
    installation.UseTemp(layout.temp);
    runner.SetEnvironment(installation.Environment());
    installation.Reset();
    std::string history = layout.name;
    const int killed_runs = 1 + int(random() % 3 == 0);
    for (int k = 0; k < killed_runs; ++k) {
      TKillPlan plan;
      if (random() % 3 != 0) {
        auto it = layout.calls.begin();
        std::advance(it, long(random() % layout.calls.size()));
        const long n = 1 + long(random() % unsigned(it->second));
        plan.at_call = it->first.first + " " + it->first.second + " " + std::to_string(n);
      } else {
        plan.after_seconds = std::uniform_real_distribution<double>(0, layout.seconds)(random);
      }
      const TRunOutcome run = runner.Run(plan);
      ++runs;
      history += "; run " + Describe(plan) +
                 (run.killed_at.empty() && !run.killed_by_time ? " (not reached)" : "") + ": \"" +
                 run.outcome + "\"";
      if (run.hung) faults.push_back(history + ": the run did not end; " + run.errors);
      if (!run.killed_at.empty()) ++at_calls, points.insert(run.killed_at);
      if (run.killed_by_time) ++by_time;
      if (!run.killed_at.empty() || run.killed_by_time) ++kills;
      for (const std::string& problem : installation.ProblemsAfterKill(waiting))
        faults.push_back(history + ": " + problem);
    }
    const TRunOutcome last = runner.Run({});
    ++runs;
    history += "; uninterrupted run: \"" + last.outcome + "\"";
    if (last.hung) faults.push_back(history + ": the run did not end; " + last.errors);
    // What the program itself said is the first clue when the run that must
    // complete does not.
    const std::string said = last.errors.empty() ? "" : "; its standard error: " + last.errors;
    for (const std::string& problem : installation.ProblemsAfterCompletion())
      faults.push_back(history + ": " + problem + said);
  }
  if (layouts.size() > 1) fs::remove_all(layouts[1].temp);

  std::printf(
      "crash test: %d kills (%d at chosen calls, %d by time) in %d runs, %zu distinct kill points reached, "
      "%zu faults found (KV_CRASH_SEED=%u); %d complete new files found under their temporary names, left by "
      "a "
      "kill between naming and rename, each removed by the next run\n",
      kills, at_calls, by_time, runs, points.size(), faults.size(), seed, waiting);
  for (size_t i = 0; i < faults.size() && i < 30; ++i) std::printf("fault: %s\n", faults[i].c_str());
  EXPECT_GE(kills, wanted_kills);
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults; the first: " << faults.front();
}

}  // namespace
