// An application that updates itself as an update run does: it fetches its
// control file and files, then hands its components over to the restart
// helper and ends. Run by restart_end_to_end_test.
//   restart_test_app CONTROL_FILE_URL CA_BUNDLE LOG_FILE
#include <chrono>
#include <thread>

#include "engine/UpdateEngine.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  TUpdateEngine engine;
  engine.URL = argv[1];
  engine.CABundle = argv[2];
  engine.SetLogFileName(argv[3]);
  engine.Logging = true;
  engine.UpdateConnect = wucConnectSilent;
  engine.UpdateUpdate = wuuSilent;
  if (engine.StartConnection() != crConnected || engine.GetControlFile() != cfAccepted) return 3;
  engine.GetFileDetails();
  const int updates = engine.GetFileUpdates();
  engine.StopConnection();
  if (updates != 0 || !engine.AppNeedsRestart()) return 4;
  engine.DoRestart();
  // Closing takes an application a moment: the helper must wait for its end.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  return 0;
}
