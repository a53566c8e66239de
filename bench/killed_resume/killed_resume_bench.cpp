// A large file downloaded over HTTPS from a local nginx at a network's pace,
// killed with SIGKILL once half of it is on disk, then fetched again at full
// speed: by the engine (a program of its tests that runs URLGetFile, as an
// update does) and by the curl command line, whose second run resumes with
// "-C -". Prints, for each round and as the median, the bytes nginx sent the
// second time against the bytes the killed run had not received (goal: at
// most 1.05; starting over would be about 2 at half-way).
//
// Usage: killed_resume_bench [size in MiB, default 256] [MiB per second, default 64] [rounds, default 3]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/download/DownloadBenchSupport.h"
#include "platform/PrivateTempFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::exit(1);
}

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    Fail("cannot start " + args[0]);
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) Fail("lost a child");
  return status;
}

int64_t SizeOf(const fs::path& file) {
  std::error_code err;
  const uintmax_t size = fs::file_size(file, err);
  return err ? 0 : int64_t(size);
}

// Starts `args`, kills it once `file` holds `half` bytes, and returns what it
// holds then.
int64_t KillAtHalf(const std::vector<std::string>& args, const fs::path& file, int64_t half) {
  const pid_t pid = Spawn(args);
  while (SizeOf(file) < half) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kill(pid, SIGKILL);
  if (!WIFSIGNALED(Wait(pid))) Fail(args[0] + " ended before it was killed");
  return SizeOf(file);
}

// The body bytes of nginx's last logged request, once it is logged.
int64_t LastBodyBytes(const NginxServer& nginx, size_t lines_before) {
  std::vector<std::string> lines = nginx.AccessLogLines();
  for (int i = 0; i < 500 && lines.size() <= lines_before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lines = nginx.AccessLogLines();
  }
  std::istringstream fields(lines.back());
  std::string connection, method, uri, status;
  int64_t bytes = -1;
  fields >> connection >> method >> uri >> status >> bytes;
  return bytes;
}

struct Round {
  int64_t had = 0, sent = 0;
  double Ratio(int64_t size) const { return double(sent) / double(size - had); }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? size_t(std::atol(argv[1])) : 256;
  const std::string pace = argc > 2 ? argv[2] : "64";
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  NginxServer nginx;
  if (!nginx.Ok()) Fail("nginx: " + nginx.Error());
  std::printf("preparing a %zu MiB file, fetched at %s MiB/s until killed...\n", mib, pace.c_str());
  WriteLargeFile(nginx.DocRoot() / "large.bin", mib);
  const int64_t size = int64_t(mib) << 20;
  const auto work = nginx.DocRoot().parent_path();
  fs::create_directories(work / "systmp");
  setenv("TMPDIR", (work / "systmp").c_str(), 1);
  const fs::path temp = work / "temp", out = work / "out";
  fs::create_directories(temp);
  fs::create_directories(out);
  const std::string url = nginx.HttpsUrl("/large.bin"), ca = nginx.CaBundle().string();
  std::vector<double> engine_ratios, curl_ratios;
  for (int round = 1; round <= rounds; ++round) {
    fs::remove_all(out);
    fs::create_directories(out);
    const auto engine_run = [&](const std::string& rate) {
      return std::vector<std::string>{KV_PACED_DOWNLOAD, url, temp.string(), out.string() + "/", ca, rate};
    };
    // The part's name is a hash of the address: the one file of the store that grows.
    const auto store_part = [&]() -> fs::path {
      for (int i = 0; i < 5000; ++i) {
        for (const auto& e : fs::directory_iterator(PrivateTempFolder()))
          if (e.path().extension() == ".DAT") return e.path();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      Fail("the engine keeps no part");
    };
    Round engine;
    {
      const pid_t pid = Spawn(engine_run(pace));
      const fs::path data = store_part();
      while (SizeOf(data) < size / 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      kill(pid, SIGKILL);
      if (!WIFSIGNALED(Wait(pid))) Fail("the engine's download ended before it was killed");
      engine.had = SizeOf(data);
    }
    size_t lines = nginx.AccessLogLines().size();
    if (Wait(Spawn(engine_run("0"))) != 0) Fail("the engine's second run failed");
    engine.sent = LastBodyBytes(nginx, lines);

    Round curl;
    const fs::path curl_out = out / "curl.bin";
    curl.had = KillAtHalf(
        {"curl", "-s", "-S", "--cacert", ca, "--limit-rate", pace + "M", "-o", curl_out.string(), url},
        curl_out, size / 2);
    lines = nginx.AccessLogLines().size();
    if (Wait(Spawn({"curl", "-s", "-S", "--cacert", ca, "-C", "-", "-o", curl_out.string(), url})) != 0)
      Fail("curl -C - failed");
    curl.sent = LastBodyBytes(nginx, lines);
    const std::string doc = (nginx.DocRoot() / "large.bin").string();
    if (Wait(Spawn({"cmp", "-s", doc, (out / "large.bin").string()})) != 0 ||
        Wait(Spawn({"cmp", "-s", doc, curl_out.string()})) != 0)
      Fail("a file did not arrive whole");
    std::printf(
        "round %d: engine had %lld, then fetched %lld (%.3f); curl had %lld, then fetched %lld (%.3f)\n",
        round, (long long)engine.had, (long long)engine.sent, engine.Ratio(size), (long long)curl.had,
        (long long)curl.sent, curl.Ratio(size));
    engine_ratios.push_back(engine.Ratio(size));
    curl_ratios.push_back(curl.Ratio(size));
  }
  std::printf("bytes fetched / bytes missing after a kill, engine:    %6.3f (goal <= 1.05)\n",
              Median(engine_ratios));
  std::printf("bytes fetched / bytes missing after a kill, curl -C -: %6.3f\n", Median(curl_ratios));
  return 0;
}
