// Downloads one large file over HTTPS from a local nginx twice: through the
// Internet session in 4,096-byte blocks, each written to a file and followed by
// a per-block call as the engine's pump, and with the curl command line. Prints
// both throughputs, their ratio and the session's peak memory for a small and
// the large file (which must not differ much).
//
// Usage: download_bench [size in MiB, default 1024]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/download/DownloadBenchSupport.h"
#include "platform/InternetSession.h"
#include "tests/peers/NginxServer.h"
#include "tests/support/Subprocess.h"

namespace {

// The session's way: one block read, written and reported at a time.
Result DownloadWithSession(const NginxServer& nginx, const std::string& name,
                           const std::filesystem::path& out, const std::function<void(int64_t)>& per_block) {
  Result r;
  ResetPeakMemory();
  auto start = Clock::now();
  double cpu_start = CpuSeconds(RUSAGE_SELF);
  TInternetOptions options;
  options.agent = "TUpdateEngine";
  options.ca_bundle = nginx.CaBundle().string();
  TInternetSession session(options);
  auto request = session.OpenRequest(nginx.HttpsUrl("/" + name));
  if (!request || request->Status() != 200) {
    std::fprintf(stderr, "request failed: %s\n", session.LastError().detail.c_str());
    std::exit(1);
  }
  // A buffered stream, as file writing usually is: 4,096-byte write calls
  // straight to the kernel would cost more than the transfer's own work.
  std::FILE* file = std::fopen(out.c_str(), "wb");
  std::setvbuf(file, nullptr, _IOFBF, 64 * 1024);
  char block[4096];
  long got;
  while ((got = request->Read(block, sizeof block)) > 0) {
    if (std::fwrite(block, 1, size_t(got), file) != size_t(got)) std::exit(1);
    r.bytes += got;
    per_block(r.bytes);
  }
  std::fclose(file);
  if (got < 0) {
    std::fprintf(stderr, "read failed: %s\n", request->LastError().detail.c_str());
    std::exit(1);
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.cpu_seconds = CpuSeconds(RUSAGE_SELF) - cpu_start;
  r.peak_kib = PeakMemoryKiB();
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
  const auto out = nginx.DocRoot().parent_path() / "download.out";

  int64_t pumped = 0;
  auto pump = [&](int64_t total) { pumped = total; };  // stands for progress, cancel check and message pump

  Result small = DownloadWithSession(nginx, "small.bin", out, pump);
  // Rounds alternate between the two; the best of each counts.
  Result session_best, curl_best;
  for (int round = 0; round < 3; ++round) {
    Result c = DownloadWithCurl(nginx, "large.bin", out);
    KeepFaster(curl_best, c);
    std::filesystem::remove(out);
    Result s = DownloadWithSession(nginx, "large.bin", out, pump);
    KeepFaster(session_best, s);
    std::filesystem::remove(out);
  }
  if (session_best.bytes != int64_t(mib) << 20 || curl_best.bytes != session_best.bytes) {
    std::fprintf(stderr, "sizes differ: session %lld, curl %lld\n", (long long)session_best.bytes,
                 (long long)curl_best.bytes);
    return 1;
  }
  std::printf("session (4096-byte blocks): %8.1f MiB/s, %.2f s CPU\n", MiBps(session_best),
              session_best.cpu_seconds);
  std::printf("curl command line:          %8.1f MiB/s, %.2f s CPU\n", MiBps(curl_best),
              curl_best.cpu_seconds);
  std::printf("ratio session/curl:         %8.2f (goal >= 0.90)\n", MiBps(session_best) / MiBps(curl_best));
  std::printf("peak RSS of the session transfer: %ld KiB for 16 MiB, %ld KiB for %zu MiB\n", small.peak_kib,
              session_best.peak_kib, mib);
  return 0;
}
