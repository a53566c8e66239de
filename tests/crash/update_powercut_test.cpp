// Whole updates on a file system that loses what was not flushed when the
// power is cut (powercut_fs.cpp): the power goes at a random moment of a run,
// the machine "reboots" (a fresh mount of what was durable), and one more run
// of the updater must leave exactly the old release or exactly the new one,
// with a manifest that describes it.
//
// KV_POWERCUT_CUTS sets how many cuts (a small default keeps CI short);
// KV_POWERCUT_SEED repeats a campaign's choices, KV_POWERCUT_ROUND='<seconds>'
// plays one cut alone. Needs /dev/fuse and the right to mount, in a mount
// namespace of the test's own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/crash/CrashInstallation.h"
#include "tests/crash/CrashRun.h"
#include "tests/crash/PoweredDisk.h"
#include "tests/peers/NginxServer.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

int EnvironmentNumber(const char* name, int otherwise) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : otherwise;
}

TEST(UpdatePowerCutTest, EveryCutLeavesOneWholeReleaseOnceTheNextRunHasRecovered) {
  if (!OwnMountNamespace()) GTEST_SKIP() << "no FUSE mount here (needs /dev/fuse and the right to mount)";
  NginxServer nginx;
  ASSERT_TRUE(nginx.Ok()) << nginx.Error();
  const int wanted_cuts = EnvironmentNumber("KV_POWERCUT_CUTS", 12);
  const unsigned seed =
      unsigned(EnvironmentNumber("KV_POWERCUT_SEED", int(std::random_device{}() & 0x7fffffff)));
  std::mt19937 random(seed);

  TempDir root;
  const fs::path installed = root / "disk";
  TPoweredDisk disk(root / "backing", installed);
  ASSERT_TRUE(disk.PowerOn()) << "the power-cut file system did not mount";
  TCrashInstallation installation(installed, installed / "tmp");
  installation.MakeRelease(nginx.DocRoot() / "downloads/version7", nginx.HttpsUrl("/downloads/version7/"),
                           KV_UPDATER_FOLDER, "127.0.0.1:" + std::to_string(nginx.HttpsPort()),
                           nginx.CaBundle());
  fs::create_directories(root / "work");
  TCrashRunner runner(installation.Updater(), KV_CRASH_POINTS_LIBRARY, root / "work",
                      installation.Environment());
  // The older release as a user has it: on the disk for good.
  auto fresh_installation = [&] {
    installation.Reset();
    disk.PowerOff(false);
    return disk.PowerOn();
  };

  ASSERT_TRUE(fresh_installation());
  const TRunOutcome whole = runner.Run({});
  ASSERT_FALSE(whole.hung) << whole.errors;
  ASSERT_TRUE(whole.outcome.starts_with("No problems.")) << whole.outcome << whole.errors;
  for (const std::string& problem : installation.ProblemsAfterCompletion()) ADD_FAILURE() << problem;
  for (const std::string& problem : installation.ReleaseProblems()) ADD_FAILURE() << problem;

  std::vector<std::string> faults;
  int cuts = 0;
  auto play = [&](double at) {
    if (!fresh_installation()) {
      faults.push_back("the file system did not mount");
      return;
    }
    TKillPlan plan;
    plan.after_seconds = at;
    const TRunOutcome cut_off = runner.Run(plan);
    disk.PowerOff(true);
    ++cuts;
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.3f", at);
    std::string history = std::string("cut at ") + shown + " s" +
                          (cut_off.killed_by_time ? "" : " (after the run)") + ": \"" + cut_off.outcome +
                          "\"";
    if (!disk.PowerOn()) {
      faults.push_back(history + ": the file system did not mount again");
      return;
    }
    const TRunOutcome next = runner.Run({});
    history += "; next run: \"" + next.outcome + "\"";
    const std::string said = next.errors.empty() ? "" : "; its standard error: " + next.errors;
    if (next.hung) faults.push_back(history + ": the run did not end" + said);
    const std::string again = std::string(" [again: KV_POWERCUT_ROUND='") + shown + "']";
    int waiting = 0;
    std::vector<std::string> problems = installation.ProblemsAfterKill(waiting);
    for (const std::string& problem : installation.ReleaseProblems()) problems.push_back(problem);
    // A run after the reboot that updates must leave the new release alone;
    // one that finds nothing to do may leave kept files of the update before
    // for the next update to clear.
    if (problems.empty() && next.outcome.starts_with("No problems."))
      for (const std::string& problem : installation.ProblemsAfterCompletion())
        problems.push_back("the next run did not complete the update: " + problem);
    for (const std::string& problem : problems) faults.push_back(history + ": " + problem + said + again);
    std::printf("cut: %s\n", history.c_str());
  };
  if (const char* text = std::getenv("KV_POWERCUT_ROUND"); text && *text) {
    play(std::atof(text));
  } else {
    // Some cuts come after the run has ended: what it did not flush is lost
    // then too, and that is the commonest cut there is.
    for (int i = 0; i < wanted_cuts; ++i)
      play(std::uniform_real_distribution<double>(0, 1.25 * whole.seconds)(random));
  }

  std::printf("power cut test: %d cuts (a whole run takes %.2f s), %zu faults found (KV_POWERCUT_SEED=%u)\n",
              cuts, whole.seconds, faults.size(), seed);
  for (size_t i = 0; i < faults.size() && i < 30; ++i) std::printf("fault: %s\n", faults[i].c_str());
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults; the first: " << faults.front();
}

}  // namespace
