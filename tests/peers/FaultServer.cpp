/*
 * Starts fault_server.py as a child process, keeps the port that the start returns for building
 * addresses, and reads back the requests it logged from fault.log in the temporary directory.
 */
#include "tests/peers/FaultServer.h"

#include <sstream>

FaultServer::FaultServer(int max_requests) {
  port_ = process_.Start({SystemPython(), (PeerScriptDir() / "fault_server.py").string(), "--max-requests",
                          std::to_string(max_requests)},
                         dir_ / "fault.log", true);
}

FaultServer::FaultServer(const std::filesystem::path& files, int max_requests) {
  port_ = process_.Start({SystemPython(), (PeerScriptDir() / "fault_server.py").string(), "--max-requests",
                          std::to_string(max_requests), "--files", files.string()},
                         dir_ / "fault.log", true);
}

std::string FaultServer::Url(std::string_view path) const {
  return "http://" + HostPort() + std::string(path);
}

std::string FaultServer::HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> FaultServer::RangesAsked(std::string_view path) const {
  std::vector<std::string> asked;
  std::istringstream log(ReadFileBytes(dir_ / "fault.log"));
  // The closing space makes the path match whole: asking for /a skips a line for /ab, and "REQUEST
  // /a range=- if-range=-" yields "range=- if-range=-".
  const std::string prefix = "REQUEST " + std::string(path) + " ";
  for (std::string line; std::getline(log, line);)
    if (line.rfind(prefix, 0) == 0) asked.push_back(line.substr(prefix.size()));
  return asked;
}
