// Downloads one large file over HTTPS from a local nginx through the engine's
// URLGetFile, stopped once 90 % of it has arrived and then fetched again by a
// new engine, which finishes the part kept; and with the curl command line,
// which fetches the same first 90 % as a range and then resumes ("-C -").
// Prints the bytes nginx sent in all for each, against the file's size (goal:
// at most 1.1 times the file), and what starting over would have cost.
//
// Usage: resume_bench [size in MiB, default 256]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/download/DownloadBenchSupport.h"
#include "engine/UpdateEngine.h"

namespace {

constexpr double kStopAt = 0.9;

// The bytes nginx sent for the log lines from `first` on, once `count` of
// them are there (a request cut off is logged when nginx notices).
int64_t BytesSent(const NginxServer& nginx, size_t first, size_t count) {
  std::vector<std::string> lines = nginx.AccessLogLines();
  for (int i = 0; i < 500 && lines.size() < first + count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lines = nginx.AccessLogLines();
  }
  if (lines.size() != first + count) {
    std::fprintf(stderr, "nginx logged %zu requests, not %zu\n", lines.size() - first, count);
    std::exit(1);
  }
  int64_t sent = 0;
  for (size_t i = first; i < lines.size(); ++i) {
    std::istringstream fields(lines[i]);
    std::string connection, method, uri, status;
    int64_t bytes = 0;
    fields >> connection >> method >> uri >> status >> bytes;
    std::printf("  %s %s %s: %lld bytes\n", method.c_str(), uri.c_str(), status.c_str(), (long long)bytes);
    sent += bytes;
  }
  return sent;
}

bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::vector<char> bx(1 << 20), by(1 << 20);
  while (x && y) {
    x.read(bx.data(), std::streamsize(bx.size()));
    y.read(by.data(), std::streamsize(by.size()));
    if (x.gcount() != y.gcount() || !std::equal(bx.begin(), bx.begin() + x.gcount(), by.begin()))
      return false;
  }
  return x.eof() && y.eof();
}

// One engine run: a Stop once `stop_at` bytes are there (never, for 0).
// Returns whether the file arrived, and the first progress position.
bool EngineRun(const NginxServer& nginx, const std::filesystem::path& folder, int64_t stop_at,
               int64_t& first_pos) {
  TUpdateEngine engine;
  engine.URL = nginx.HttpsUrl("/KVUpdate7.inf");
  engine.CABundle = nginx.CaBundle().string();
  first_pos = -1;
  engine.OnFileProgress = [&](TUpdateEngine& sender, const std::string&, int pos, int) {
    if (first_pos < 0) first_pos = pos;
    if (stop_at > 0 && pos >= stop_at) sender.Cancel();
  };
  if (engine.StartConnection() != crConnected) {
    std::fprintf(stderr, "no connection\n");
    std::exit(1);
  }
  const bool arrived =
      engine.URLGetFile(engine.HintConnect(), nginx.HttpsUrl("/large.bin"), folder.string() + "/", false);
  engine.StopConnection();
  return arrived;
}

void Curl(const std::vector<std::string>& args) {
  CommandResult c = RunCommand(args);
  if (c.exit_code != 0) {
    std::fprintf(stderr, "curl failed: %s\n", c.output.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? size_t(std::atol(argv[1])) : 256;
  NginxServer nginx;
  if (!nginx.Ok()) {
    std::fprintf(stderr, "nginx: %s\n", nginx.Error().c_str());
    return 1;
  }
  std::printf("preparing a %zu MiB file...\n", mib);
  WriteLargeFile(nginx.DocRoot() / "large.bin", mib);
  const int64_t size = int64_t(mib) << 20, stop_at = int64_t(double(size) * kStopAt);
  // The private temporary folder (the download's and the kept part's) is this run's own.
  const auto work = nginx.DocRoot().parent_path();
  std::filesystem::create_directories(work / "systmp");
  setenv("TMPDIR", (work / "systmp").c_str(), 1);
  const auto folder = work / "downloads";
  std::filesystem::create_directories(folder);

  std::printf("engine, stopped at %.0f %% and run again:\n", kStopAt * 100);
  size_t first = nginx.AccessLogLines().size();
  int64_t first_pos = 0;
  if (EngineRun(nginx, folder, stop_at, first_pos)) {
    std::fprintf(stderr, "the stopped download arrived\n");
    return 1;
  }
  if (!EngineRun(nginx, folder, 0, first_pos) ||
      !SameBytes(folder / "large.bin", nginx.DocRoot() / "large.bin")) {
    std::fprintf(stderr, "the resumed download is not the file\n");
    return 1;
  }
  const int64_t engine_sent = BytesSent(nginx, first, 2);
  std::printf("  the second run began at byte %lld\n", (long long)first_pos);

  std::printf("curl, a range of the first %.0f %%, then -C -:\n", kStopAt * 100);
  first = nginx.AccessLogLines().size();
  const auto curl_out = folder / "curl.out";
  Curl({"curl", "-s", "-S", "--cacert", nginx.CaBundle().string(), "-r", "0-" + std::to_string(stop_at - 1),
        "-o", curl_out.string(), nginx.HttpsUrl("/large.bin")});
  Curl({"curl", "-s", "-S", "--cacert", nginx.CaBundle().string(), "-C", "-", "-o", curl_out.string(),
        nginx.HttpsUrl("/large.bin")});
  if (!SameBytes(curl_out, nginx.DocRoot() / "large.bin")) {
    std::fprintf(stderr, "curl's file is not the file\n");
    return 1;
  }
  const int64_t curl_sent = BytesSent(nginx, first, 2);

  const double file = double(size);
  std::printf("bytes fetched in all / file, URLGetFile: %6.3f (goal <= 1.10)\n", double(engine_sent) / file);
  std::printf("bytes fetched in all / file, curl:       %6.3f\n", double(curl_sent) / file);
  std::printf("ratio URLGetFile/curl:                   %6.3f\n", double(engine_sent) / double(curl_sent));
  std::printf("starting over would fetch at least:      %6.3f\n", double(stop_at + size) / file);
  std::filesystem::remove_all(folder);
  return 0;
}
