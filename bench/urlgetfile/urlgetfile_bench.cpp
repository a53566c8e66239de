// Downloads one large file over HTTPS from a local nginx through the engine's
// URLGetFile (4,096-byte blocks, progress and cancel check per block, a
// progress handler that pumps, a temporary file flushed and renamed into
// place) and with the curl command line, alone and followed by `sync -f` of its
// output (as URLGetFile puts its file on disk), alternating, best of three
// each. Prints the throughputs, their ratios, and the transfer's peak memory
// for a small and the large file (which must not grow with the size).
//
// Usage: urlgetfile_bench [size in MiB, default 1024] [folder, default a new one in the temporary folder]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/download/DownloadBenchSupport.h"
#include "engine/UpdateEngine.h"

namespace {

// What a window's message pump would do per block; nothing here.
void PumpMessages() {}

Result DownloadWithEngine(const NginxServer& nginx, const std::string& name,
                          const std::filesystem::path& folder) {
  TUpdateEngine engine;
  engine.URL = nginx.HttpsUrl("/KVUpdate7.inf");
  engine.CABundle = nginx.CaBundle().string();
  // The temporary file on the target's file system, as a rename needs.
  engine.UseWinTempDir = false;
  engine.TempDirectory = folder.string();
  int64_t last_pos = 0;
  engine.OnFileProgress = [&](TUpdateEngine&, const std::string&, int pos, int) {
    last_pos = pos;
    PumpMessages();
  };
  Result r;
  ResetPeakMemory();
  auto start = Clock::now();
  double cpu_start = CpuSeconds(RUSAGE_SELF);
  if (engine.StartConnection() != crConnected ||
      !engine.URLGetFile(engine.HintConnect(), nginx.HttpsUrl("/" + name), folder.string() + "/", false)) {
    std::fprintf(stderr, "URLGetFile failed\n");
    std::exit(1);
  }
  engine.StopConnection();
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.cpu_seconds = CpuSeconds(RUSAGE_SELF) - cpu_start;
  r.peak_kib = PeakMemoryKiB();
  r.bytes = int64_t(std::filesystem::file_size(folder / name));
  if (r.bytes != last_pos) std::exit(1);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? size_t(std::atol(argv[1])) : 1024;
  NginxServer nginx;
  if (!nginx.Ok()) {
    std::fprintf(stderr, "nginx: %s\n", nginx.Error().c_str());
    return 1;
  }
  PrepareBenchFiles(nginx, mib);
  // The file system of the downloads decides what the flush costs.
  const auto folder = argc > 2 ? std::filesystem::path(argv[2]) / "urlgetfile_bench.out"
                               : nginx.DocRoot().parent_path() / "downloads";
  std::filesystem::create_directories(folder);

  Result small = DownloadWithEngine(nginx, "small.bin", folder);
  Result engine_best, curl_best, curl_sync_best;
  for (int round = 0; round < 3; ++round) {
    SyncFileSystem(folder);
    KeepFaster(curl_best, DownloadWithCurl(nginx, "large.bin", folder / "curl.out"));
    std::filesystem::remove(folder / "curl.out");
    SyncFileSystem(folder);
    KeepFaster(curl_sync_best, DownloadWithCurlAndSync(nginx, "large.bin", folder / "curl.out"));
    std::filesystem::remove(folder / "curl.out");
    SyncFileSystem(folder);
    KeepFaster(engine_best, DownloadWithEngine(nginx, "large.bin", folder));
    std::filesystem::remove(folder / "large.bin");
  }
  if (argc > 2) std::filesystem::remove_all(folder);
  if (engine_best.bytes != int64_t(mib) << 20 || curl_best.bytes != engine_best.bytes) {
    std::fprintf(stderr, "sizes differ: engine %lld, curl %lld\n", (long long)engine_best.bytes,
                 (long long)curl_best.bytes);
    return 1;
  }
  std::printf("URLGetFile (4096-byte blocks): %8.1f MiB/s, %.2f s CPU\n", MiBps(engine_best),
              engine_best.cpu_seconds);
  std::printf("curl command line:             %8.1f MiB/s, %.2f s CPU\n", MiBps(curl_best),
              curl_best.cpu_seconds);
  std::printf("curl, then sync -f:            %8.1f MiB/s\n", MiBps(curl_sync_best));
  std::printf("ratio URLGetFile/curl:         %8.2f (goal >= 0.90)\n", MiBps(engine_best) / MiBps(curl_best));
  std::printf("time URLGetFile/(curl + sync): %8.2f (goal <= 1.00)\n",
              engine_best.seconds / curl_sync_best.seconds);
  std::printf("peak RSS of the transfer: %ld KiB for 16 MiB, %ld KiB for %zu MiB\n", small.peak_kib,
              engine_best.peak_kib, mib);
  return 0;
}
