// Each input is what a server answers to every request: the Internet session
// must end every answer in bounded time and memory, and a body that ends
// normally must have the length its head announced.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/InternetSession.h"

namespace {

int ListeningSocket(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    std::abort();
  port = ntohs(addr.sin_port);
  return fd;
}

// Answers every connection with `answer` after reading the request head, then closes it.
void Serve(int listener, const std::string& answer, const std::atomic<bool>& stop) {
  while (!stop) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 2) <= 0) continue;
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      pollfd c{fd, POLLIN, 0};
      if (poll(&c, 1, 1000) <= 0) break;
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, size_t(n));
    }
    size_t sent = 0;
    while (sent < answer.size()) {
      ssize_t n = send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += size_t(n);
    }
    shutdown(fd, SHUT_WR);
    close(fd);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int port = 0;
  static int listener = ListeningSocket(port);
  std::string answer(reinterpret_cast<const char*>(data), size);
  std::atomic<bool> stop{false};
  std::thread server(Serve, listener, std::cref(answer), std::cref(stop));

  TInternetOptions options;
  options.receive_timeout_ms = 500;
  options.connect_timeout_ms = 500;
  {
    TInternetSession session(options);
    auto request = session.OpenRequest("http://127.0.0.1:" + std::to_string(port) + "/KVUpdate7.inf");
    if (!request) {
      if (session.LastError().code == ieNone) std::abort();
    } else {
      std::vector<char> block(4096);
      int64_t total = 0;
      long got = 0;
      for (int i = 0; i < 100000 && (got = request->Read(block.data(), block.size())) > 0; ++i) total += got;
      if (got > 0) std::abort();  // more blocks than the answer holds
      if (got == 0 && request->ContentLength() >= 0 && total != request->ContentLength()) std::abort();
      if (got < 0 && request->LastError().code == ieNone) std::abort();
    }
  }
  stop = true;
  server.join();
  return 0;
}
