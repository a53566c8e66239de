// Downloads one address into a folder through the engine, no faster than a
// given pace, so that a test can kill it in the middle of the transfer.
//   paced_download URL TEMP_FOLDER OUT_FOLDER CA_BUNDLE MIB_PER_SECOND
// A pace of 0 is no limit. Exits 0 once the file is in place.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/UpdateEngine.h"

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  const std::string url = argv[1];
  TUpdateEngine engine;
  engine.URL = url;
  engine.UseWinTempDir = false;
  engine.TempDirectory = argv[2];
  engine.CABundle = argv[4];
  const double bytes_per_second = std::atof(argv[5]) * (1 << 20);
  const auto start = std::chrono::steady_clock::now();
  engine.OnFileProgress = [&](TUpdateEngine&, const std::string&, int pos, int) {
    if (bytes_per_second > 0)
      std::this_thread::sleep_until(start + std::chrono::duration<double>(pos / bytes_per_second));
  };
  if (engine.StartConnection() != crConnected) return 3;
  const bool arrived = engine.URLGetFile(engine.HintConnect(), url, argv[3], false);
  engine.StopConnection();
  return arrived ? 0 : 4;
}
