// Times GetFileDetails + ProcessFileDetails on control files of 1,000 and
// 10,000 file sections and prints both times and their ratio (about 10 when
// the cost grows linearly).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/UpdateEngine.h"

namespace fs = std::filesystem;

namespace {

// Gives the benchmark a way to set the inherited FControlFileName directly, so GetFileDetails can
// be timed on a local file with no connection opened and no control file downloaded first.
class BenchEngine : public TUpdateEngine {
 public:
  void UseControlFile(const fs::path& file) { FControlFileName = file.string(); }
};

// A release of `count` files in the forms real control files use: half judged
// by date, the rest by size or version, every third one already installed.
std::string ControlFile(int count, const fs::path& installed) {
  std::string text = "[update]\ndate=21/12/2024\n\n[files]\ncount=" + std::to_string(count) + "\n\n";
  for (int n = 1; n <= count; ++n) {
    std::string id = std::to_string(n);
    text += "[file" + id + "]\nurl=https://updates.example/downloads/version7/part" + id + ".zip\n";
    text +=
        "targetdir={TMP}\\Korvl\ndescr=Package part " + id + "\nfilesize=" + std::to_string(1000 + n) + "\n";
    // The order of the tests matters: multiples of three are taken out first, whatever their
    // parity. Of sections 1 to 6, 3 and 6 point at the installed file, 1 and 5 name an absent file
    // with a date, and 2 and 4 carry only a version, with 4 mandatory because it divides by four.
    if (n % 3 == 0) {
      text += "localversion=" + installed.string() + "\n";
      text += n % 2 ? "date=01/01/2020\ntime=10:00\n" : "newsize=3\n";  // both up to date
    } else if (n % 2) {
      text += "localversion={TMP}\\absent" + id + ".dll\ndate=21/12/2024\ntime=10:00\n";
    } else {
      text += "newversion=7.1.0." + id + "\nmandatory=" + (n % 4 ? "0" : "1") + "\n";
    }
    text += "\n";
  }
  return text;
}

struct Times {
  double details = 1e300, process = 1e300;  // best of the runs, in milliseconds
  double total() const { return details + process; }
};

// Each run builds a new engine, so no list carries over from the run before. The two minimums are
// taken separately, so total() may add phases from different runs. `kept` is overwritten each time
// and ends as the last run's count.
Times TimeList(const fs::path& control_file, const fs::path& temp, int& kept) {
  Times best;
  for (int run = 0; run < 7; ++run) {
    BenchEngine engine;
    engine.UseWinTempDir = false;
    engine.TempDirectory = temp.string();
    engine.UseControlFile(control_file);
    engine.OnGetFileList = [](TUpdateEngine&, TStringList& list) {
      // Blanks entries 0, 5, 10 and so on in place, which leaves the list's length and the other
      // positions unchanged.
      for (size_t i = 0; i < list.size(); i += 5) list[i].clear();
    };
    auto start = std::chrono::steady_clock::now();
    int count = engine.GetFileDetails();
    auto middle = std::chrono::steady_clock::now();
    if (count > 0) engine.ProcessFileDetails();
    auto stop = std::chrono::steady_clock::now();
    kept = engine.FileList().Count();
    best.details = std::min(best.details, std::chrono::duration<double, std::milli>(middle - start).count());
    best.process = std::min(best.process, std::chrono::duration<double, std::milli>(stop - middle).count());
  }
  return best;
}

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / ("kv-filelist-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path installed = dir / "installed.exe";
  // The three bytes match the newsize=3 written by ControlFile. The temporary stream closes at the
  // end of the statement, so the file is complete before anything is timed.
  std::ofstream(installed) << "abc";

  Times times[2];
  int kept[2];
  const int counts[2] = {1000, 10000};
  for (int i = 0; i < 2; ++i) {
    fs::path file = dir / ("KVUpdate" + std::to_string(counts[i]) + ".inf");
    std::ofstream(file, std::ios::binary) << ControlFile(counts[i], installed);
    times[i] = TimeList(file, dir, kept[i]);
    std::printf(
        "%6d file sections: %8.2f ms (GetFileDetails %.2f, ProcessFileDetails %.2f; %d files left to "
        "fetch)\n",
        counts[i], times[i].total(), times[i].details, times[i].process, kept[i]);
  }
  std::printf("ratio 10,000 / 1,000: %.1f (linear growth gives about 10)\n",
              times[1].total() / times[0].total());
  fs::remove_all(dir);
  return 0;
}
