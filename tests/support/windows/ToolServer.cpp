/*
 * Talks to the tool server over a loopback TCP connection and builds the JSON text its requests
 * need. ConnectToolServer reads the port from the build folder, starts Winsock on first use and
 * returns a socket that the caller must close; the send and read functions then work on that
 * socket.
 */
#include "tests/support/windows/ToolServer.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tests/support/HostPath.h"
#include "tests/support/TempDir.h"

namespace {

int ServerPort() {
  const char* build = std::getenv("KV_BUILD_DIR");
  if (!build) return 0;
  std::ifstream in(std::string(build) + "/tool-server.port");
  // Stays 0 when the file is missing or holds no number, which ConnectToolServer takes as
  // unreachable.
  int port = 0;
  in >> port;
  return port;
}

// Needs a letter, a colon and a separator: C:\x and c:/x count, C:x and /x do not.
bool IsWindowsPath(const std::string& text) {
  return text.size() > 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
         (text[2] == '\\' || text[2] == '/');
}

}  // namespace

bool SocketsReady() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

SOCKET ConnectToolServer() {
  const int port = ServerPort();
  if (!SocketsReady() || port == 0) return INVALID_SOCKET;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return s;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(u_short(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

bool SendAll(SOCKET s, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, so the loop continues with the rest.
    const int n = send(s, bytes.data(), int(bytes.size()), 0);
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

std::optional<std::string> ReadLine(SOCKET s) {
  // One byte at a time: what follows the line is not this reader's.
  std::string line;
  char c;
  while (recv(s, &c, 1, 0) == 1) {
    if (c == '\n') return line;
    line += c;
  }
  return std::nullopt;
}

std::string ReadToEnd(SOCKET s) {
  std::string reply;
  char buf[4096];
  int n;
  while ((n = recv(s, buf, sizeof buf, 0)) > 0) reply.append(buf, size_t(n));
  return reply;
}

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::string HostArguments(const std::vector<std::string>& argv) {
  std::string list = "[";
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i) list += ", ";
    list += JsonText(IsWindowsPath(argv[i]) ? HostPath(PathFromUtf8(argv[i])) : argv[i]);
  }
  return list + "]";
}
