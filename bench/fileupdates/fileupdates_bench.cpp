// A release of many small files (1 to 64 KiB) served by a local nginx over
// HTTPS: fetched and placed by GetFileUpdates (each file into the private
// temporary folder, flushed, then moved into its target folder) against one
// curl process fetching the same addresses over one kept-alive connection
// into a folder, in interleaved rounds. Prints the median times, the ratio,
// the ratio against curl followed by `sync -f` (curl flushes nothing), the
// range of that ratio over the rounds, and the engine's peak memory.
//
// Usage: fileupdates_bench [file count, default 1000] [rounds, default 5]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/download/DownloadBenchSupport.h"
#include "engine/UpdateEngine.h"

namespace fs = std::filesystem;

namespace {

std::string Name(int i) { return "f" + std::to_string(i) + ".bin"; }

void PrepareControlFile(const NginxServer& nginx, int count, const fs::path& target) {
  std::string control = "[files]\ncount=" + std::to_string(count) + "\n";
  for (int i = 1; i <= count; ++i)
    control += "[file" + std::to_string(i) + "]\nurl=" + nginx.HttpsUrl("/rel/" + Name(i)) +
               "\ntargetdir=" + target.string() + "\n";
  std::ofstream(nginx.DocRoot() / "rel" / "KVUpdate7.inf") << control;
}

void PrepareRelease(const NginxServer& nginx, int count) {
  uint32_t x = 88172645u;
  std::string bytes;
  for (int i = 1; i <= count; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    bytes.resize(1024 + x % (63 * 1024));
    for (char& c : bytes) c = char(x = x * 1103515245u + 12345u);
    std::ofstream(nginx.DocRoot() / "rel" / Name(i), std::ios::binary) << bytes;
  }
}

Result WithEngine(const NginxServer& nginx, int count) {
  TUpdateEngine engine;
  engine.URL = nginx.HttpsUrl("/rel/KVUpdate7.inf");
  engine.CABundle = nginx.CaBundle().string();
  engine.UpdateUpdate = wuuSilent;
  if (engine.StartConnection() != crConnected || engine.GetControlFile() != cfAccepted ||
      engine.GetFileDetails() != count) {
    std::fprintf(stderr, "control file not read\n");
    std::exit(1);
  }
  Result r;
  ResetPeakMemory();
  auto start = Clock::now();
  double cpu_start = CpuSeconds(RUSAGE_SELF);
  if (engine.GetFileUpdates() != 0) {
    std::fprintf(stderr, "GetFileUpdates failed\n");
    std::exit(1);
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.cpu_seconds = CpuSeconds(RUSAGE_SELF) - cpu_start;
  r.peak_kib = PeakMemoryKiB();
  engine.StopConnection();
  return r;
}

Result WithCurl(const NginxServer& nginx, const fs::path& out, int count, bool sync_after) {
  const fs::path config = out.parent_path() / "curl.config";
  {
    std::ofstream c(config);
    for (int i = 1; i <= count; ++i)
      c << "url = \"" << nginx.HttpsUrl("/rel/" + Name(i)) << "\"\noutput = \"" << (out / Name(i)).string()
        << "\"\n";
  }
  Result r;
  auto start = Clock::now();
  double cpu_start = CpuSeconds(RUSAGE_CHILDREN);
  CommandResult c =
      RunCommand({"curl", "-s", "-S", "--cacert", nginx.CaBundle().string(), "-K", config.string()});
  if (c.exit_code == 0 && sync_after) c = RunCommand({"sync", "-f", out.string()});
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.cpu_seconds = CpuSeconds(RUSAGE_CHILDREN) - cpu_start;
  if (c.exit_code != 0) {
    std::fprintf(stderr, "curl failed: %s\n", c.output.c_str());
    std::exit(1);
  }
  return r;
}

Result Median(std::vector<Result> runs) {
  std::sort(runs.begin(), runs.end(), [](const Result& a, const Result& b) { return a.seconds < b.seconds; });
  return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
  NginxServer nginx;
  if (!nginx.Ok()) {
    std::fprintf(stderr, "nginx: %s\n", nginx.Error().c_str());
    return 1;
  }
  // The private temporary folder on the same disk as the targets, as usual.
  const fs::path work = nginx.DocRoot().parent_path();
  fs::create_directories(work / "tmp");
  setenv("TMPDIR", (work / "tmp").c_str(), 1);
  fs::create_directories(nginx.DocRoot() / "rel");
  PrepareRelease(nginx, count);
  std::printf("%d files served\n", count);

  // Every run writes into folders of its own, removed only at the end: ext4
  // scans recently freed inodes when it makes new ones, which would charge
  // one side for the other's clean-up.
  std::vector<Result> engine_runs, curl_runs, curl_sync_runs;
  double low = 0, high = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::string n = std::to_string(round);
    fs::create_directories(work / ("curl" + n));
    curl_runs.push_back(WithCurl(nginx, work / ("curl" + n), count, false));
    fs::create_directories(work / ("curl-sync" + n));
    curl_sync_runs.push_back(WithCurl(nginx, work / ("curl-sync" + n), count, true));
    PrepareControlFile(nginx, count, work / ("installed" + n));
    engine_runs.push_back(WithEngine(nginx, count));
    const double ratio = engine_runs.back().seconds / curl_sync_runs.back().seconds;
    low = round ? std::min(low, ratio) : ratio;
    high = std::max(high, ratio);
  }
  const Result engine = Median(engine_runs), curl = Median(curl_runs), curl_sync = Median(curl_sync_runs);
  std::printf("medians of %d interleaved rounds\n", rounds);
  std::printf("GetFileUpdates:          %7.3f s, %.2f s CPU, peak RSS %ld KiB\n", engine.seconds,
              engine.cpu_seconds, engine.peak_kib);
  std::printf("curl, one connection:    %7.3f s, %.2f s CPU\n", curl.seconds, curl.cpu_seconds);
  std::printf("curl, then sync -f:      %7.3f s\n", curl_sync.seconds);
  std::printf("ratio engine/curl:       %7.2f\n", engine.seconds / curl.seconds);
  std::printf("ratio engine/curl+sync:  %7.2f (goal <= 1.5; rounds %.2f-%.2f)\n",
              engine.seconds / curl_sync.seconds, low, high);
  return 0;
}
