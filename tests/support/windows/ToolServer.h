#pragma once
#include <winsock2.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The Linux side's tool server (tests/peers/tool_server.py), which the tests'
// fixture starts and names in the build folder's tool-server.port.

// Starts the sockets of this program once; false when they cannot be used.
bool SocketsReady();
// A new connection to it; INVALID_SOCKET when it cannot be reached.
SOCKET ConnectToolServer();
bool SendAll(SOCKET s, std::string_view bytes);
// The next line of an answer without its newline; nullopt once the server
// has closed its side (or the connection failed) before a whole line.
std::optional<std::string> ReadLine(SOCKET s);
std::string ReadToEnd(SOCKET s);
// A JSON string.
std::string JsonText(const std::string& text);
// Arguments as a JSON array, the Windows paths among them as host paths.
std::string HostArguments(const std::vector<std::string>& argv);
