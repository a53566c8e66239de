// Under Wine a Linux program can be started but not waited for: the fixture
// tools run on the Linux side, by the tool server (tests/support/windows/ToolServer.h).
#include "tests/support/Subprocess.h"

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/Process.h"
#include "platform/windows/WideText.h"
#include "tests/support/HostPath.h"
#include "tests/support/windows/ToolServer.h"

namespace {

// The answer to one request; empty when the server cannot be reached.
std::string Ask(const std::string& request) {
  SOCKET s = ConnectToolServer();
  if (s == INVALID_SOCKET) return {};
  std::string reply;
  if (SendAll(s, request) && shutdown(s, SD_SEND) == 0) reply = ReadToEnd(s);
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
  const std::string cwd = HostPath(working_dir.empty() ? std::filesystem::current_path()
                                                       : std::filesystem::path(WideText(working_dir)));
  const std::string reply = Ask("{\"run\": " + HostArguments(argv) + ", \"cwd\": " + JsonText(cwd) + "}");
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
