#include "suite/StartAnAppU.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/CommandLine.h"

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Looked up before fork: the child may only make async-signal-safe calls.
std::optional<std::string> FindOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + std::string(name);
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

void WriteErrnoAndExit(int fd) {
  const int err = errno;
  [[maybe_unused]] ssize_t n = ::write(fd, &err, sizeof err);
  ::_exit(127);
}

// Runs in the grandchild: a session of its own, so it outlives us and our terminal.
[[noreturn]] void ExecDetached(const std::string& working_folder, char* const* argv, int report_fd) {
  ::setsid();
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  if (!working_folder.empty() && ::chdir(working_folder.c_str()) != 0) WriteErrnoAndExit(report_fd);
  ::execv(argv[0], argv);
  WriteErrnoAndExit(report_fd);
  ::_exit(127);
}

// Double fork: the intermediate child exits at once and is reaped here, so the
// program never becomes our zombie. The grandchild reports a failed chdir or
// exec through a close-on-exec pipe; end of file means exec succeeded.
bool SpawnDetached(const std::vector<std::string>& args, const std::string& working_folder) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (child == 0) {
    ::close(fds[0]);
    const pid_t grandchild = ::fork();
    if (grandchild == 0) ExecDetached(working_folder, argv.data(), fds[1]);
    if (grandchild < 0) WriteErrnoAndExit(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int child_errno = 0;
  ssize_t got;
  do {
    got = ::read(fds[0], &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  ::close(fds[0]);
  return got == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool StartProgram(const std::string& file_name, const std::string& working_folder,
                  const std::string& parameters) {
  if (file_name.empty()) return false;
  // Absolute, so that the checks here and the exec after chdir mean the same file.
  std::error_code ec;
  const std::string file = std::filesystem::absolute(file_name, ec).string();
  if (ec || ::access(file.c_str(), F_OK) != 0) return false;
  if (IsExecutableFile(file)) {
    std::vector<std::string> args{file};
    for (std::string& a : SplitCommandLine(parameters)) args.push_back(std::move(a));
    return SpawnDetached(args, working_folder);
  }
  const std::optional<std::string> opener = FindOnPath("xdg-open");
  if (!opener) return false;
  return SpawnDetached({*opener, file}, working_folder);
}
