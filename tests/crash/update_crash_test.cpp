// A whole update of a sample release, killed with SIGKILL at chosen calls and
// at random times, many times over: the updater's download and placing of
// files, the window's unpacking of packages, and the restart helper's copies.
// After each kill every installed file must be the old or the new one, and no
// temporary file may be left outside the private temporary folder; once what
// the next start does first has put back or completed the update cut off, the
// installation must be one whole release with a manifest that describes it.
// An uninterrupted run must then leave exactly the new release.
//
// KV_CRASH_KILLS sets how many kills (a small default keeps CI short);
// KV_CRASH_SEED repeats a campaign's choices. Every fault names its round as
// KV_CRASH_ROUND='...', which plays that round alone with its kills where they
// were, also those by time, and the folder its files are kept in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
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

// A round as it can be made again: the layout, and the points each killed run
// was killed at ("-": it was not). A kill by time is written as the call that
// came next in each process it killed, which kills them there again.
struct TRound {
  size_t layout = 0;
  std::vector<std::vector<std::string>> kills;
};

std::string RoundText(const TRound& round) {
  std::string text = std::to_string(round.layout);
  for (const auto& points : round.kills) {
    text += "|";
    for (size_t i = 0; i < points.size(); ++i) text += (i ? "," : "") + points[i];
    if (points.empty()) text += "-";
  }
  return text;
}

std::optional<TRound> ParseRound(const std::string& text) {
  std::istringstream in(text);
  std::string part;
  TRound round;
  if (!std::getline(in, part, '|') || part.find_first_not_of("0123456789") != std::string::npos ||
      part.empty())
    return std::nullopt;
  round.layout = std::stoul(part);
  while (std::getline(in, part, '|')) {
    std::vector<std::string> points;
    std::istringstream entries(part);
    for (std::string entry; std::getline(entries, entry, ',');)
      if (entry != "-") points.push_back(entry);
    round.kills.push_back(std::move(points));
  }
  return round;
}

std::string Describe(const TKillPlan& plan) {
  std::string text;
  for (const std::string& call : plan.at_calls) text += (text.empty() ? "killed before " : ", ") + call;
  if (plan.after_seconds >= 0) text = "killed after " + std::to_string(plan.after_seconds) + " s";
  return text.empty() ? "not killed" : text;
}

// Copies what a failing round left, and how its runs went, out of the folders
// the campaign clears for the next round.
fs::path KeepRound(const fs::path& root, const fs::path& temp, const std::vector<fs::path>& run_files,
                   unsigned seed, int round) {
  const fs::path kept =
      fs::temp_directory_path() / ("kvcrash-" + std::to_string(seed) + "-round-" + std::to_string(round));
  std::error_code ec;
  fs::remove_all(kept, ec);
  fs::create_directories(kept / "runs");
  const auto options = fs::copy_options::recursive | fs::copy_options::copy_symlinks;
  for (const char* folder : {"app", "data", "home", "runtime", "tmp"})
    fs::copy(root / folder, kept / folder, options, ec);
  if (temp != root / "tmp") fs::copy(temp, kept / "other-temp", options, ec);
  for (const fs::path& file : run_files) fs::copy(file, kept / "runs" / file.filename(), options, ec);
  return kept;
}

class UpdateCrashTest : public testing::Test {};

TEST_F(UpdateCrashTest, EveryKillLeavesOneWholeReleaseAndTheNextRunCompletesTheUpdate) {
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
    // So that the kills meet a delta's rebuild and installation too.
    const std::string log =
        ReadFileBytes(fs::path(installation.Environment().at("HOME")) / ".local/state/kvupdate/KVUpdate.log");
    EXPECT_NE(log.find("Package rebuilt from its delta : korvel7-extra.zip"), std::string::npos)
        << layout.name << ": " << log;
    const auto release = installation.ReleaseProblems();
    ASSERT_TRUE(release.empty()) << layout.name << ": " << release.front();
    for (const TTracedCall& call : whole.calls)
      if (IsKilledProgram(call.program)) {
        long& most = layout.calls[{call.program, call.kind}];
        most = std::max(most, call.n);
      }
    ASSERT_TRUE(layout.calls.count({"wusetup.exe", "rename"}))
        << layout.name << ": the restart helper placed nothing";
    layout.seconds = whole.seconds;
  }

  int kills = 0, at_calls = 0, by_time = 0, runs = 0, waiting = 0, spared = 0;
  std::set<std::string> points;
  std::vector<std::string> faults;
  // One round from its chosen kills; `forced` gives the points to kill at instead.
  auto play = [&](int number, size_t layout_index, const std::optional<TRound>& forced) {
    TLayout& layout = layouts[layout_index];
    installation.UseTemp(layout.temp);
    runner.SetEnvironment(installation.Environment());
    installation.Reset();
    TRound reached{layout_index, {}};
    std::vector<std::string> found;
    std::vector<fs::path> run_files;
    std::string history = layout.name;
    const int killed_runs = forced ? int(forced->kills.size()) : 1 + int(random() % 3 == 0);
    for (int k = 0; k < killed_runs; ++k) {
      TKillPlan plan;
      if (forced) {
        plan.at_calls = forced->kills[size_t(k)];
      } else if (random() % 3 != 0) {
        auto it = layout.calls.begin();
        std::advance(it, long(random() % layout.calls.size()));
        const long n = 1 + long(random() % unsigned(it->second));
        plan.at_calls = {it->first.first + " " + it->first.second + " " + std::to_string(n)};
      } else {
        plan.after_seconds = std::uniform_real_distribution<double>(0, layout.seconds)(random);
      }
      const TRunOutcome run = runner.Run(plan);
      ++runs;
      spared += run.strangers_spared;
      run_files.insert(run_files.end(), run.files.begin(), run.files.end());
      reached.kills.push_back(run.killed_at);
      history += "; run " + Describe(plan) + (run.killed_at.empty() ? " (not reached)" : "") + ": \"" +
                 run.outcome + "\"";
      if (run.hung) found.push_back(history + ": the run did not end; " + run.errors);
      if (!run.killed_at.empty() && !run.killed_by_time) ++at_calls;
      if (run.killed_by_time) ++by_time;
      if (!run.killed_at.empty()) ++kills;
      points.insert(run.killed_at.begin(), run.killed_at.end());
      for (const std::string& problem : installation.ProblemsAfterKill(waiting))
        found.push_back(history + ": " + problem);
      installation.RecoverAsTheNextStart();
      for (const std::string& problem : installation.ReleaseProblems())
        found.push_back(history + ", then the next start's recovery: " + problem);
    }
    const TRunOutcome last = runner.Run({});
    ++runs;
    spared += last.strangers_spared;
    run_files.insert(run_files.end(), last.files.begin(), last.files.end());
    history += "; uninterrupted run: \"" + last.outcome + "\"";
    if (last.hung) found.push_back(history + ": the run did not end; " + last.errors);
    // What the program itself said is the first clue when the run that must
    // complete does not.
    const std::string said = last.errors.empty() ? "" : "; its standard error: " + last.errors;
    for (const std::string& problem : installation.ProblemsAfterCompletion())
      found.push_back(history + ": " + problem + said);
    for (const std::string& problem : installation.ReleaseProblems())
      found.push_back(history + ": " + problem + said);
    if (forced) std::printf("round: %s; kept points: %s\n", history.c_str(), RoundText(reached).c_str());
    if (found.empty()) return;
    const fs::path kept = KeepRound(root.path(), layout.temp, run_files, seed, number);
    for (std::string& fault : found)
      faults.push_back(fault + " [again: KV_CRASH_ROUND='" + RoundText(reached) + "'; kept in " +
                       kept.string() + "]");
  };
  if (const char* text = std::getenv("KV_CRASH_ROUND"); text && *text) {
    const std::optional<TRound> forced = ParseRound(text);
    ASSERT_TRUE(forced && forced->layout < layouts.size()) << "KV_CRASH_ROUND: not a round of here: " << text;
    play(0, forced->layout, forced);
  } else {
    for (int round = 0; kills < wanted_kills && round < 4 * wanted_kills; ++round)
      play(round, size_t(round) % layouts.size(), std::nullopt);
  }
  if (layouts.size() > 1) fs::remove_all(layouts[1].temp);

  std::printf(
      "crash test: %d kills (%d at chosen calls, %d by time) in %d runs, %zu distinct kill points reached, "
      "%zu faults found (KV_CRASH_SEED=%u); %d complete new files found under their temporary names, left by "
      "a kill between naming and rename, each removed by the next run; %d processes of others left alone "
      "that had the number of one of the run by the time it was to be killed\n",
      kills, at_calls, by_time, runs, points.size(), faults.size(), seed, waiting, spared);
  for (size_t i = 0; i < faults.size() && i < 30; ++i) std::printf("fault: %s\n", faults[i].c_str());
  if (!std::getenv("KV_CRASH_ROUND")) {
    EXPECT_GE(kills, wanted_kills);
  }
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults; the first: " << faults.front();
}

}  // namespace
