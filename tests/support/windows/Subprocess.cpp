// Under Wine a Linux program can be started but not waited for: the fixture
// tools run on the Linux side, by tests/peers/tool_server.py, which the tests'
// fixture starts and names in the build folder's tool-server.port.
#include "tests/support/Subprocess.h"

#include <windows.h>
#include <winsock2.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/Process.h"
#include "platform/windows/WideText.h"

namespace {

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

// A Windows path as the Linux side sees it, through Wine's own mapping.
std::string UnixPath(const std::string& path) {
  using ToUnix = char*(CDECL*)(LPCWSTR);
  static const auto to_unix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (!to_unix) return path;
  char* unix_path = to_unix(WideText(path).c_str());
  if (!unix_path) return path;
  std::string result = unix_path;
  HeapFree(GetProcessHeap(), 0, unix_path);
  if (!path.empty() && (path.back() == '\\' || path.back() == '/') && result.back() != '/') result += '/';
  return result;
}

bool IsWindowsPath(const std::string& text) {
  return text.size() > 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
         (text[2] == '\\' || text[2] == '/');
}

int ServerPort() {
  const char* build = std::getenv("KV_BUILD_DIR");
  if (!build) return 0;
  std::ifstream in(std::string(build) + "/tool-server.port");
  int port = 0;
  in >> port;
  return port;
}

// The answer to one request; empty when the server cannot be reached.
std::string Ask(const std::string& request) {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  const int port = ServerPort();
  if (!started || port == 0) return {};
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(u_short(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(s, request.data(), int(request.size()), 0) == int(request.size()) && shutdown(s, SD_SEND) == 0) {
    char buf[4096];
    int n;
    while ((n = recv(s, buf, sizeof buf, 0)) > 0) reply.append(buf, size_t(n));
  }
  closesocket(s);
  return reply;
}

// A Windows program (the project's own tools) runs here, its output gathered in a file.
CommandResult RunHere(const std::vector<std::string>& argv, const std::string& working_dir) {
  CommandResult result;
  wchar_t temp[MAX_PATH], name[MAX_PATH];
  if (!GetTempPathW(MAX_PATH, temp) || !GetTempFileNameW(temp, L"kvo", 0, name)) return result;
  const std::string output = Utf8Text(name);
  const ProgramOutcome run = RunAndWait({argv, working_dir, output});
  std::ifstream in(name, std::ios::binary);
  result.output.assign(std::istreambuf_iterator<char>(in), {});
  in.close();
  DeleteFileW(name);
  if (run.started && run.error == 0) result.exit_code = run.exit_code;
  return result;
}

bool IsWindowsProgram(const std::string& name) {
  return name.size() > 4 && _stricmp(name.c_str() + name.size() - 4, ".exe") == 0;
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& working_dir) {
  CommandResult result;
  if (argv.empty()) return result;
  if (IsWindowsProgram(argv[0])) return RunHere(argv, working_dir);
  std::string request = "{\"run\": [";
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i) request += ", ";
    request += JsonText(IsWindowsPath(argv[i]) ? UnixPath(argv[i]) : argv[i]);
  }
  request += "], \"cwd\": " + JsonText(working_dir.empty() ? UnixPath(".") : UnixPath(working_dir)) + "}";
  const std::string reply = Ask(request);
  const size_t line = reply.find('\n');
  if (line == std::string::npos) {
    result.output = reply.empty() ? "the tool server cannot be reached" : reply;
    return result;
  }
  result.exit_code = std::atoi(reply.substr(0, line).c_str());
  result.output = reply.substr(line + 1);
  return result;
}

bool HaveProgram(const std::string& name) { return Ask("{\"have\": " + JsonText(name) + "}") == "1"; }
