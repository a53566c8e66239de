#include "tests/peers/FaultServer.h"

FaultServer::FaultServer(int max_requests) {
  port_ = process_.Start({SystemPython(), (PeerScriptDir() / "fault_server.py").string(), "--max-requests",
                          std::to_string(max_requests)},
                         dir_ / "fault.log", true);
}

std::string FaultServer::Url(std::string_view path) const {
  return "http://" + HostPort() + std::string(path);
}

std::string FaultServer::HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
