#pragma once
// Pieces shared by the download benchmarks: a large incompressible file, peak
// memory readings, CPU time, and the curl command line as the reference.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/peers/NginxServer.h"
#include "tests/support/Subprocess.h"

using Clock = std::chrono::steady_clock;

inline void WriteLargeFile(const std::filesystem::path& path, size_t mib) {
  std::vector<char> block(1 << 20);
  uint32_t x = 2463534242u;
  for (char& c : block) {  // incompressible bytes, so nothing on the way can shortcut them
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = char(x);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (size_t i = 0; i < mib; ++i) {
    block[0] = char(i);
    out.write(block.data(), std::streamsize(block.size()));
  }
}

// The process's peak resident size is reset, so that the next reading shows
// only what came after.
inline void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

inline long PeakMemoryKiB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

struct Result {
  double seconds = 0;
  double cpu_seconds = 0;  // user and system time of the process that transferred
  int64_t bytes = 0;
  long peak_kib = 0;
};

inline double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline Result DownloadWithCurl(const NginxServer& nginx, const std::string& name,
                               const std::filesystem::path& out) {
  Result r;
  auto start = Clock::now();
  double cpu_start = CpuSeconds(RUSAGE_CHILDREN);
  CommandResult c = RunCommand({"curl", "-s", "-S", "--cacert", nginx.CaBundle().string(), "-o", out.string(),
                                nginx.HttpsUrl("/" + name)});
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.cpu_seconds = CpuSeconds(RUSAGE_CHILDREN) - cpu_start;
  if (c.exit_code != 0) {
    std::fprintf(stderr, "curl failed: %s\n", c.output.c_str());
    std::exit(1);
  }
  r.bytes = int64_t(std::filesystem::file_size(out));
  return r;
}

// Writes out what the file system holds in memory, so that a run does not pay
// for the one before it.
inline void SyncFileSystem(const std::filesystem::path& path) { RunCommand({"sync", "-f", path.string()}); }

// curl followed by `sync -f` of its output: what curl takes to put the file on disk.
inline Result DownloadWithCurlAndSync(const NginxServer& nginx, const std::string& name,
                                      const std::filesystem::path& out) {
  auto start = Clock::now();
  Result r = DownloadWithCurl(nginx, name, out);
  CommandResult c = RunCommand({"sync", "-f", out.string()});
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (c.exit_code != 0) {
    std::fprintf(stderr, "sync failed: %s\n", c.output.c_str());
    std::exit(1);
  }
  return r;
}

inline double MiBps(const Result& r) { return double(r.bytes) / (1024.0 * 1024.0) / r.seconds; }

// Keeps the faster of two runs.
inline void KeepFaster(Result& best, const Result& run) {
  if (best.seconds == 0 || run.seconds < best.seconds) best = run;
}

// The two files every download benchmark fetches: one of `mib` MiB, one of 16 MiB.
inline void PrepareBenchFiles(const NginxServer& nginx, size_t mib) {
  std::printf("preparing a %zu MiB file...\n", mib);
  WriteLargeFile(nginx.DocRoot() / "large.bin", mib);
  WriteLargeFile(nginx.DocRoot() / "small.bin", 16);
}
