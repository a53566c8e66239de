/*
 * Runs a server in a process group of its own and signals that group as a whole, so that helpers
 * it started end with it. pid_ is the state everything turns on: above 0 while a child is still to
 * be reaped, -1 otherwise. Starting again first stops the previous child, and a child that fails
 * to announce its port is stopped before Start returns.
 */
#include "tests/peers/PeerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "tests/support/TempDir.h"

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// Reads the "PORT <n>" line the child prints first, waiting at most 15 seconds.
int ReadAnnouncedPort(int fd) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // Each poll gets only the time left, so a child that prints slowly cannot stretch the 15
  // seconds.
  while (line.find('\n') == std::string::npos && line.size() < 256) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, int(left.count())) <= 0) return 0;
    char c;
    if (read(fd, &c, 1) != 1) return 0;
    line += c;
  }
  if (line.rfind("PORT ", 0) != 0) return 0;
  // "PORT 8021" gives 8021; text that is no number gives 0, which Start treats as a failure.
  return std::atoi(line.c_str() + 5);
}

}  // namespace

PeerProcess::~PeerProcess() { Stop(); }

int PeerProcess::Start(const std::vector<std::string>& argv, const std::filesystem::path& log,
                       bool announce_port) {
  Stop();
  int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log_fd < 0) return 0;
  int pipe_fds[2] = {-1, -1};
  if (announce_port && pipe2(pipe_fds, O_CLOEXEC) != 0) {
    close(log_fd);
    return 0;
  }
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that dies takes its servers with it
    // The copies dup2 makes do not inherit close-on-exec, so they survive execv while the original
    // descriptors close.
    dup2(announce_port ? pipe_fds[1] : log_fd, 1);
    dup2(log_fd, 2);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails. An announcing start then sees the pipe close and returns 0;
    // any other still returns 1, and Running() tells.
    _exit(127);
  }
  close(log_fd);
  // While the parent held this end open, a child that died early would not show as end of file.
  if (announce_port) close(pipe_fds[1]);
  if (pid < 0) {
    if (announce_port) close(pipe_fds[0]);
    return 0;
  }
  // Set on both sides of the fork, so the group exists before Stop() can signal it, whichever
  // process runs first.
  setpgid(pid, pid);
  pid_ = pid;
  int result = 1;
  if (announce_port) {
    result = ReadAnnouncedPort(pipe_fds[0]);
    close(pipe_fds[0]);  // the child prints nothing more on standard output
  }
  if (result == 0) Stop();
  return result;
}

bool PeerProcess::Running() {
  if (pid_ <= 0) return false;
  int status;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    // The child is reaped and its number may be used again, so it must not be signalled any more.
    pid_ = -1;
    return false;
  }
  return true;
}

void PeerProcess::Stop() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  // Up to 100 rounds of 50 ms give the server about 5 seconds to end by itself before SIGKILL.
  for (int i = 0; i < 100; ++i) {
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      kill(-pid_, SIGKILL);  // anything the server left behind in its group
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(-pid_, SIGKILL);
  int status;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr = Loopback(0);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

bool WaitForPort(int port, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Every try takes a new socket, since one whose connect failed cannot be relied on for
    // another.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr = Loopback(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string SystemPython() { return "/usr/bin/python3"; }

std::filesystem::path PeerScriptDir() { return SourceDir() / "tests" / "peers"; }
