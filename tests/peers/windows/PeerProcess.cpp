// Under Wine the peers are Linux programs, which a Windows program can start
// but not watch: the tool server runs each one for as long as the connection
// that asked for it stays open, so a test that dies takes its servers with it.
#include "tests/peers/PeerProcess.h"

#include <winsock2.h>

#include <cstdlib>
#include <thread>

#include "tests/support/HostPath.h"
#include "tests/support/TempDir.h"
#include "tests/support/windows/ToolServer.h"

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(u_short(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

SOCKET LeaseOf(std::uintptr_t lease) { return SOCKET(lease); }

}  // namespace

PeerProcess::~PeerProcess() { Stop(); }

int PeerProcess::Start(const std::vector<std::string>& argv, const std::filesystem::path& log,
                       bool announce_port) {
  Stop();
  SOCKET s = ConnectToolServer();
  if (s == INVALID_SOCKET) return 0;
  const std::string request = "{\"start\": " + HostArguments(argv) + ", \"log\": " + JsonText(HostPath(log)) +
                              ", \"announce\": " + (announce_port ? "true" : "false") + "}\n";
  const auto reply = SendAll(s, request) ? ReadLine(s) : std::nullopt;
  const int result = reply ? std::atoi(reply->c_str()) : 0;
  if (result <= 0) {
    closesocket(s);
    return 0;
  }
  lease_ = std::uintptr_t(s);
  pid_ = pid_t(std::atoi(reply->c_str() + reply->find(' ')));
  return result;
}

bool PeerProcess::Running() {
  if (pid_ <= 0) return false;
  const auto reply = SendAll(LeaseOf(lease_), "running\n") ? ReadLine(LeaseOf(lease_)) : std::nullopt;
  if (reply == "1") return true;
  Stop();
  return false;
}

void PeerProcess::Stop() {
  if (pid_ <= 0) return;
  // The answer comes once the peer's group has ended; closing alone would end it too, but later.
  if (SendAll(LeaseOf(lease_), "stop\n")) ReadLine(LeaseOf(lease_));
  closesocket(LeaseOf(lease_));
  lease_ = ~std::uintptr_t(0);
  pid_ = -1;
}

int FreeLoopbackPort() {
  if (!SocketsReady()) return 0;
  SOCKET fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fd == INVALID_SOCKET) return 0;
  sockaddr_in addr = Loopback(0);
  int len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  closesocket(fd);
  return port;
}

bool WaitForPort(int port, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    SOCKET fd = SocketsReady() ? socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : INVALID_SOCKET;
    if (fd == INVALID_SOCKET) return false;
    sockaddr_in addr = Loopback(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    closesocket(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Paths of the Linux side: the tool server runs them there.
std::string SystemPython() { return "/usr/bin/python3"; }

std::filesystem::path PeerScriptDir() { return SourceDir() / "tests" / "peers"; }
