#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A test server run as a child process in its own process group, ended (the
// whole group) when this object goes. Its output goes to a log file. Under Wine
// the server runs on the Linux side, started by the tool server; the Windows
// paths among its arguments and the log's go there as host paths
// (tests/support/HostPath.h).
class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Starts argv[0] (a path) with its arguments; standard output and error go to
  // `log`. When `announce_port` is set the program must print "PORT <n>" as its
  // first line on standard output; Start returns that port (0 on failure).
  // Otherwise it returns 1 on a successful start.
  int Start(const std::vector<std::string>& argv, const std::filesystem::path& log, bool announce_port);
  void Stop();
  bool Running();
  pid_t Pid() const { return pid_; }  // under Wine the Linux side's

 private:
  pid_t pid_ = -1;
#ifdef _WIN32
  // The connection to the tool server that started the server: it ends the server when this closes.
  std::uintptr_t lease_ = ~std::uintptr_t(0);
#endif
};

// A port of 127.0.0.1 that was free a moment ago (bound to port 0 and released).
int FreeLoopbackPort();
// Waits until 127.0.0.1:port accepts a connection; false after `limit`.
bool WaitForPort(int port, std::chrono::milliseconds limit = std::chrono::seconds(15));
// The interpreter of the system's own Python, which sees its packages.
std::string SystemPython();
// Folder of these peers' scripts in the source tree.
std::filesystem::path PeerScriptDir();
