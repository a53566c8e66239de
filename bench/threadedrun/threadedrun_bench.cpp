// Window responsiveness during a threaded update: DoThreadUpdate fetches one
// large file over HTTPS from a local nginx with the Qt progress window shown,
// while a 10 ms timer on the main thread measures how late it fires. The curl
// command line fetches the same file in the same run; the two alternate, best
// of three each. Prints the timer's worst and 99th-percentile lateness (goal:
// worst under 50 ms), the same for the idle loop as a baseline, and the run's
// throughput against curl's (goal: at least 0.95).
//
// Usage: threadedrun_bench [size in MiB, default 1024] [folder, default beside nginx's files]
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/download/DownloadBenchSupport.h"
#include "engine/UpdateEngine.h"
#include "engine/dialogs/QtEngineUI.h"
#include "tests/peers/ProxyEnvironment.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTickMs = 10;

// A repeating timer on the main thread that records how late each tick comes.
class LatenessProbe {
 public:
  LatenessProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kTickMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const auto now = Clock::now();
      const double ms = std::chrono::duration<double, std::milli>(now - last_).count() - kTickMs;
      late_ms_.push_back(std::max(0.0, ms));
      last_ = now;
    });
  }
  void Start() {
    last_ = Clock::now();
    timer_.start();
  }
  void Stop() { timer_.stop(); }
  const std::vector<double>& Samples() const { return late_ms_; }

 private:
  QTimer timer_;
  Clock::time_point last_;
  std::vector<double> late_ms_;
};

struct Lateness {
  double worst = 0, p99 = 0;
  size_t ticks = 0;
};

Lateness Summary(std::vector<double> samples) {
  Lateness l;
  l.ticks = samples.size();
  if (samples.empty()) return l;
  std::sort(samples.begin(), samples.end());
  l.worst = samples.back();
  l.p99 = samples[size_t(std::ceil(0.99 * double(samples.size()))) - 1];
  return l;
}

// Runs the event loop until done() holds.
template <class F>
void LoopUntil(F done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

Result ThreadedRun(const NginxServer& nginx, const fs::path& folder, std::vector<double>& late_ms) {
  TQtEngineUI ui;
  TUpdateEngine engine;
  engine.UI = &ui;
  engine.UpdateUpdate = wuuSilent;
  engine.UpdateConnect = wucConnectSilent;
  engine.ShowDownloadProgress = true;
  engine.ForceUpdate = true;  // every round fetches the release again
  engine.CABundle = nginx.CaBundle().string();
  engine.URL = nginx.HttpsUrl("/KVUpdate7.inf");
  // The temporary file on the target's file system, as a rename needs.
  engine.UseWinTempDir = false;
  engine.TempDirectory = folder.string();
  bool done = false, succeeded = false;
  engine.OnSuccess = [&](TUpdateEngine&) { succeeded = true; };
  engine.OnThreadUpdateDone = [&](TUpdateEngine&) { done = true; };

  LatenessProbe probe;
  Result r;
  const auto start = Clock::now();
  probe.Start();
  engine.DoThreadUpdate(false);
  LoopUntil([&] { return done; });
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  probe.Stop();
  if (!succeeded) {
    std::fprintf(stderr, "the threaded run failed\n");
    std::exit(1);
  }
  r.bytes = int64_t(fs::file_size(folder / "large.bin"));
  late_ms.insert(late_ms.end(), probe.Samples().begin(), probe.Samples().end());
  return r;
}

// The loop with nothing to do but the timer, for as long as a run takes.
std::vector<double> IdleLateness(double seconds) {
  LatenessProbe probe;
  bool over = false;
  QTimer::singleShot(int(seconds * 1000), [&] { over = true; });
  probe.Start();
  LoopUntil([&] { return over; });
  probe.Stop();
  return probe.Samples();
}

void PrintLateness(const char* what, const Lateness& l) {
  std::printf("%s worst %6.1f ms, 99th percentile %5.1f ms (%zu ticks of %d ms)\n", what, l.worst, l.p99,
              l.ticks, kTickMs);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  const size_t mib = argc > 1 ? size_t(std::atol(argv[1])) : 1024;
  ClearProxyEnvironment();
  NginxServer nginx;
  if (!nginx.Ok()) {
    std::fprintf(stderr, "nginx: %s\n", nginx.Error().c_str());
    return 1;
  }
  const fs::path folder =
      argc > 2 ? fs::path(argv[2]) / "threadedrun_bench.out" : nginx.DocRoot().parent_path() / "downloads";
  fs::create_directories(folder);
  std::printf("preparing a %zu MiB file...\n", mib);
  WriteLargeFile(nginx.DocRoot() / "large.bin", mib);
  nginx.WriteDoc("KVUpdate7.inf", "[update]\ndate=01/06/2030\n[files]\ncount=1\n[file1]\nurl=" +
                                      nginx.HttpsUrl("/large.bin") + "\ntargetdir=" + folder.string() + "\n");

  Result run_best, curl_best;
  std::vector<double> late_ms;
  for (int round = 0; round < 3; ++round) {
    SyncFileSystem(folder);
    KeepFaster(curl_best, DownloadWithCurl(nginx, "large.bin", folder / "curl.out"));
    fs::remove(folder / "curl.out");
    SyncFileSystem(folder);
    KeepFaster(run_best, ThreadedRun(nginx, folder, late_ms));
    fs::remove(folder / "large.bin");
  }
  const Lateness idle = Summary(IdleLateness(run_best.seconds));
  fs::remove_all(folder);
  fs::remove(nginx.DocRoot() / "large.bin");
  if (run_best.bytes != int64_t(mib) << 20 || curl_best.bytes != run_best.bytes) {
    std::fprintf(stderr, "sizes differ: run %lld, curl %lld\n", (long long)run_best.bytes,
                 (long long)curl_best.bytes);
    return 1;
  }
  const Lateness during = Summary(late_ms);
  PrintLateness("timer lateness during the threaded runs:", during);
  PrintLateness("timer lateness of the idle loop:        ", idle);
  std::printf("worst lateness under 50 ms:              %s\n", during.worst < 50 ? "yes" : "NO");
  std::printf("threaded run (DoThreadUpdate):  %8.1f MiB/s\n", MiBps(run_best));
  std::printf("curl command line:              %8.1f MiB/s\n", MiBps(curl_best));
  std::printf("ratio threaded run/curl:        %8.2f (goal >= 0.95)\n", MiBps(run_best) / MiBps(curl_best));
  return 0;
}
