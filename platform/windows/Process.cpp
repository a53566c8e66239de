#include "platform/Process.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/ArgumentQuoting.h"
#include "platform/ProgramSearch.h"
#include "platform/windows/SystemFiles.h"
#include "platform/windows/WideText.h"

// CreateProcessW with the arguments quoted so that the program's own split
// gives them back. The child inherits only its three standard handles: they
// are copied as inheritable for it alone and named in its handle list.

namespace {

// The system's number for this thread's last failed start, which errno may not tell apart.
thread_local DWORD last_start_error = 0;

// Owns one handle and closes it on every way out. Null is the only empty value: the constructor
// turns INVALID_HANDLE_VALUE into it, but code that sets `h` directly must do so itself.
struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  explicit Handle(HANDLE handle) : h(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~Handle() {
    if (h) CloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

bool HasFolder(const std::string& name) {
  // "C:tool" counts too, though it has no slash: it names a place on a drive and must not be
  // searched for.
  return name.find_first_of("/\\") != std::string::npos || (name.size() > 1 && name[1] == ':');
}

// 0, or the errno that says why the program cannot be started.
int Resolve(const ProgramLaunch& launch, std::string& program) {
  if (launch.args.empty()) return EINVAL;
  const std::string& name = launch.args.front();
  if (name.empty()) return ENOENT;
  if (!HasFolder(name)) {
    program = FindProgram(name);
    return program.empty() ? ENOENT : 0;
  }
  // Absolute, so that a working folder does not change which file it names.
  std::error_code ec;
  program = Utf8Text(std::filesystem::absolute(std::filesystem::path(WideText(name)), ec).wstring());
  return ec ? ec.value() : 0;
}

HANDLE InheritableCopy(HANDLE h) {
  HANDLE copy = nullptr;
  // Having no standard handle is normal for a program without a console: the child then gets none
  // either. The original stays as it is, and only the copy can be inherited.
  if (!h || h == INVALID_HANDLE_VALUE) return nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

int StartProgram(const ProgramLaunch& launch, bool detached, PROCESS_INFORMATION& info) {
  last_start_error = 0;
  std::string program;
  if (const int err = Resolve(launch, program)) return err;
  std::error_code ec;
  if (!launch.working_folder.empty() &&
      !std::filesystem::is_directory(std::filesystem::path(WideText(launch.working_folder)), ec))
    return ENOENT;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Handle input, output, error;
  if (detached)
    input.h = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  else
    input.h = InheritableCopy(GetStdHandle(STD_INPUT_HANDLE));
  if (input.h == INVALID_HANDLE_VALUE) input.h = nullptr;
  if (!launch.append_output.empty()) {
    std::filesystem::path out = std::filesystem::path(WideText(launch.append_output));
    if (out.is_relative() && !launch.working_folder.empty())
      out = std::filesystem::path(WideText(launch.working_folder)) / out;
    const HANDLE h = CreateFileW(SystemPath(Utf8Text(out.wstring())).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return ErrnoFromSystemError(GetLastError());
    output.h = h;
  } else {
    output.h = InheritableCopy(GetStdHandle(STD_OUTPUT_HANDLE));
  }
  error.h = InheritableCopy(GetStdHandle(STD_ERROR_HANDLE));

  HANDLE passed[3];
  DWORD count = 0;
  for (HANDLE h : {input.h, output.h, error.h})
    if (h) passed[count++] = h;
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size))
    return ErrnoFromSystemError(GetLastError());
  struct ListDeleter {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListDeleter() { DeleteProcThreadAttributeList(list); }
  } list_deleter{attributes};
  if (count > 0 && !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, passed,
                                              count * sizeof(HANDLE), nullptr, nullptr))
    return ErrnoFromSystemError(GetLastError());

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.h;
  startup.StartupInfo.hStdOutput = output.h;
  startup.StartupInfo.hStdError = error.h;
  startup.lpAttributeList = attributes;
  std::wstring line = WideText(JoinCommandLine(launch.args));
  const std::wstring folder = WideText(launch.working_folder);
  // Detached: a process group of its own, no share in our console.
  const DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT |
                      (detached ? CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW : 0);
  if (!CreateProcessW(WideText(program).c_str(), line.data(), nullptr, nullptr, count > 0, flags, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &info)) {
    const DWORD err = GetLastError();
    last_start_error = err;
    if (err == ERROR_BAD_EXE_FORMAT || err == ERROR_EXE_MACHINE_TYPE_MISMATCH) return ENOEXEC;
    return ErrnoFromSystemError(err);
  }
  return 0;
}

}  // namespace

std::string StartFailureText(int error) {
  std::string text = std::strerror(error);
  if (error == EIO && last_start_error != 0)
    text += " (system error " + std::to_string(last_start_error) + ")";
  return text;
}

int StartDetached(const ProgramLaunch& launch) {
  PROCESS_INFORMATION info{};
  if (const int err = StartProgram(launch, true, info)) return err;
  // Closing the handles does not end the program; it only gives up our hold on it.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return 0;
}

ProgramOutcome RunAndWait(const ProgramLaunch& launch) {
  ProgramOutcome outcome;
  PROCESS_INFORMATION info{};
  if ((outcome.error = StartProgram(launch, false, info))) return outcome;
  // Stays true even if the wait fails below, so a caller can tell a program that never ran from
  // one whose result is unknown.
  outcome.started = true;
  Handle process(info.hProcess), thread(info.hThread);
  // The system's exit code is unsigned and is given on as int: 0xC0000005, an access violation,
  // arrives as -1073741819.
  DWORD code = 0;
  if (WaitForSingleObject(process.h, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(process.h, &code))
    outcome.error = ErrnoFromSystemError(GetLastError());
  else
    outcome.exit_code = int(code);
  return outcome;
}

TWatchedProgram::~TWatchedProgram() {
  if (process_ != -1) CloseHandle(HANDLE(process_));
}

int TWatchedProgram::Start(const ProgramLaunch& launch) {
  PROCESS_INFORMATION info{};
  if (const int err = StartProgram(launch, true, info)) return err;
  CloseHandle(info.hThread);
  process_ = intptr_t(info.hProcess);
  return 0;
}

std::optional<TProgramEnd> TWatchedProgram::WaitFor(std::chrono::milliseconds limit) {
  if (process_ == -1) return std::nullopt;
  const HANDLE process = HANDLE(process_);
  DWORD code = 0;
  if (WaitForSingleObject(process, DWORD(limit.count())) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process, &code))
    return std::nullopt;
  CloseHandle(process);
  process_ = -1;
  // An exception's status (0xC0000005 and the like) is the system's end of a faulting program.
  return TProgramEnd{int(code), (code & 0xC0000000u) == 0xC0000000u};
}
