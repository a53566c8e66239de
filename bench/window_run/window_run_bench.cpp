// The window's whole update run on a release of many packages served by a
// local nginx over HTTPS behind Basic authentication: from the click on
// Check to "No problems" (the check, the engine fetching each package into
// the download folder, the unpacking into the program and data folders)
// against curl fetching the same packages over one connection followed by
// `unzip -o` of each into the same two folders. Alternating rounds, best of
// three; prints both times, the ratio, and the ratio against the reference
// followed by `sync -f` (the window flushes what it writes, curl and unzip do not).
//
// Usage: window_run_bench [packages, default 50] [MB per package, default 4]
#include <QApplication>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/qt/MainWindow.h"
#include "app/qt/TopLevelErrorReport.h"
#include "bench/download/DownloadBenchSupport.h"
#include "tests/peers/ProxyEnvironment.h"

namespace fs = std::filesystem;

namespace {

std::string Package(int i) { return "pkg" + std::to_string(i) + ".zip"; }

// Each package holds a library of incompressible bytes (stored) and a text
// of words (deflated), three quarters and one quarter of its size.
void MakeRelease(const NginxServer& nginx, const fs::path& staging, int packages, size_t mib) {
  uint32_t x = 2463534242u;
  const auto next = [&] { return x ^= x << 13, x ^= x >> 17, x ^= x << 5; };
  static const char* const kWords[] = {"corpus ",      "token ",   "lemma ",   "frequency ", "collocation ",
                                       "concordance ", "keyword ", "cluster ", "plot ",      "wordlist\r\n"};
  fs::create_directories(nginx.DocRoot() / "rel");
  for (int i = 1; i <= packages; ++i) {
    const fs::path dir = staging / std::to_string(i);
    fs::create_directories(dir);
    std::string library(mib * (size_t(1) << 20) * 3 / 4, '\0');
    for (char& c : library) c = char(next());
    std::ofstream(dir / ("lib" + std::to_string(i) + ".dll"), std::ios::binary) << library;
    std::string text;
    while (text.size() < mib * (size_t(1) << 20) / 4) text += kWords[next() % 10];
    std::ofstream(dir / ("words" + std::to_string(i) + ".dat"), std::ios::binary) << text;
    CommandResult r = RunCommand(
        {"zip", "-q", "-X", "-r", (nginx.DocRoot() / "rel" / Package(i)).string(), "."}, dir.string());
    if (r.exit_code != 0) {
      std::fprintf(stderr, "zip failed: %s\n", r.output.c_str());
      std::exit(1);
    }
    fs::remove_all(dir);
  }
  std::string control = "[update]\ndate=21/12/2024\n[files]\ncount=" + std::to_string(packages) + "\n";
  for (int i = 1; i <= packages; ++i)
    control += "[file" + std::to_string(i) + "]\nurl=" + nginx.HttpsUrl("/private/rel/" + Package(i)) +
               "\ntargetdir={TMP}\\Korvl\n";
  std::ofstream(nginx.DocRoot() / "rel" / "KVUpdate7.inf") << control;
}

double WithWindow(const NginxServer& nginx, const fs::path& app, const fs::path& docs) {
  TQtMainWindow window;
  window.hooks.show_message = [](QWidget*, const QString&) {};
  window.form.hooks.start_program = [](const std::string&, const std::string&, const std::string&) {
    return true;
  };
  window.form.UpdateEngine4.URL = nginx.HttpsUrl("/private/rel/KVUpdate7.inf");
  window.form.UpdateEngine4.UserID = nginx.User();
  window.form.UpdateEngine4.Password = nginx.Password();
  window.form.UpdateEngine4.CABundle = nginx.CaBundle().string();
  window.form.app_folder = app.string() + "/";
  window.form.docs_folder = docs.string() + "/";
  const auto start = Clock::now();
  window.form.ButtonStartClick(TControl::ButtonStart);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!window.StatusLine().startsWith("No problems.")) {
    std::fprintf(stderr, "the window's run ended with: %s\n", window.StatusLine().toUtf8().constData());
    std::exit(1);
  }
  window.form.downloads_succeeded = false;  // no program to start at the end
  return seconds;
}

void Run(const std::vector<std::string>& argv) {
  CommandResult r = RunCommand(argv);
  if (r.exit_code != 0) {
    std::fprintf(stderr, "%s failed: %s\n", argv[0].c_str(), r.output.c_str());
    std::exit(1);
  }
}

double WithCurlAndUnzip(const NginxServer& nginx, int packages, const fs::path& work, const std::string& n,
                        bool sync_after) {
  const fs::path downloads = work / ("curl" + n), app = work / ("ref-app" + n),
                 docs = work / ("ref-docs" + n);
  for (const fs::path& d : {downloads, app, docs}) fs::create_directories(d);
  const fs::path config = work / "curl.config";
  {
    std::ofstream c(config);
    c << "user = \"" << nginx.User() << ":" << nginx.Password() << "\"\n";
    for (int i = 1; i <= packages; ++i)
      c << "url = \"" << nginx.HttpsUrl("/private/rel/" + Package(i)) << "\"\noutput = \""
        << (downloads / Package(i)).string() << "\"\n";
  }
  const auto start = Clock::now();
  Run({"curl", "-s", "-S", "--fail", "--cacert", nginx.CaBundle().string(), "-K", config.string()});
  for (int i = 1; i <= packages; ++i) {
    const std::string archive = (downloads / Package(i)).string();
    Run({"unzip", "-o", "-q", archive, "*.dll", "-d", app.string()});
    Run({"unzip", "-o", "-q", archive, "*.dat", "-d", docs.string()});
  }
  if (sync_after) Run({"sync", "-f", app.string()});
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int packages = argc > 1 ? std::atoi(argv[1]) : 50;
  const size_t mib = argc > 2 ? size_t(std::atoi(argv[2])) : 4;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ClearProxyEnvironment();
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  SetTopLevelErrorDisplay([](const QString& message) {
    std::fprintf(stderr, "error: %s\n", message.toUtf8().constData());
    std::exit(1);
  });

  NginxServer nginx;
  if (!nginx.Ok()) {
    std::fprintf(stderr, "nginx: %s\n", nginx.Error().c_str());
    return 1;
  }
  // The private temporary folder and the targets on one disk, as usual.
  const fs::path work = nginx.DocRoot().parent_path() / "work";
  fs::create_directories(work / "tmp");
  fs::create_directories(work / "home");
  setenv("TMPDIR", (work / "tmp").c_str(), 1);
  setenv("HOME", (work / "home").c_str(), 1);
  MakeRelease(nginx, work / "staging", packages, mib);
  std::printf("%d packages of %zu MB served over HTTPS\n", packages, mib);

  double window_best = 1e9, reference_best = 1e9, reference_sync_best = 1e9;
  for (int round = 0; round < 3; ++round) {
    const std::string n = std::to_string(round);
    SyncFileSystem(work);
    reference_best = std::min(reference_best, WithCurlAndUnzip(nginx, packages, work, n, false));
    SyncFileSystem(work);
    reference_sync_best =
        std::min(reference_sync_best, WithCurlAndUnzip(nginx, packages, work, n + "s", true));
    SyncFileSystem(work);
    fs::create_directories(work / ("app" + n));
    fs::create_directories(work / ("docs" + n));
    const double window = WithWindow(nginx, work / ("app" + n), work / ("docs" + n));
    window_best = std::min(window_best, window);
    std::printf("round %d: window %.3f s\n", round + 1, window);
  }
  std::printf("window, click to \"No problems\": %7.3f s\n", window_best);
  std::printf("curl + unzip -o:                 %7.3f s\n", reference_best);
  std::printf("curl + unzip -o + sync -f:       %7.3f s\n", reference_sync_best);
  std::printf("ratio window/reference:          %7.2f (goal <= 1.2)\n", window_best / reference_best);
  std::printf("ratio window/reference+sync:     %7.2f\n", window_best / reference_sync_best);
  return 0;
}
