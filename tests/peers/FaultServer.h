#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/peers/PeerProcess.h"
#include "tests/support/TempDir.h"

// The misbehaving HTTP server of fault_server.py (its paths are listed there) on
// a free port of 127.0.0.1. It also ends by itself after `max_requests`.
class FaultServer {
 public:
  explicit FaultServer(int max_requests = 5000);
  // One that also serves `files` under /turns/.
  explicit FaultServer(const std::filesystem::path& files, int max_requests = 5000);
  ~FaultServer() = default;
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  bool Ok() const { return port_ > 0; }
  int Port() const { return port_; }
  std::string Url(std::string_view path) const;
  // Its address as a proxy, "127.0.0.1:<port>".
  std::string HostPort() const;
  // "range=<Range> if-range=<If-Range>" of each request for `path` that the
  // server logs (the /resume files), in order; "-" for a header not sent.
  std::vector<std::string> RangesAsked(std::string_view path) const;

 private:
  TempDir dir_;
  PeerProcess process_;
  int port_ = 0;
};
