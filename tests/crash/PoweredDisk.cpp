/*
 * Runs the file system as a child process: PowerOn forks it and waits for its mount, PowerOff ends
 * it by signal and detaches the mount, and pid_ is above 0 in between.
 */
#include "tests/crash/PoweredDisk.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace fs = std::filesystem;

bool OwnMountNamespace() {
  // Without MS_PRIVATE, mounts made later could still propagate out of the new namespace.
  return access("/dev/fuse", R_OK | W_OK) == 0 && unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

TPoweredDisk::TPoweredDisk(fs::path backing, fs::path mounted)
    : backing_(std::move(backing)), mounted_(std::move(mounted)) {
  fs::create_directories(backing_);
  fs::create_directories(mounted_);
}

TPoweredDisk::~TPoweredDisk() {
  if (pid_ > 0) PowerOff(false);
}

bool TPoweredDisk::PowerOn() {
  struct stat below {};
  stat(mounted_.c_str(), &below);
  pid_ = fork();
  if (pid_ == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl(KV_POWERCUT_FS, KV_POWERCUT_FS, backing_.c_str(), mounted_.c_str(), nullptr);
    _exit(127);
  }
  // A device number unlike the one before the fork shows the mount is up; 500 tries 10 ms apart
  // allow about 5 seconds.
  for (int i = 0; i < 500; ++i) {
    struct stat now {};
    if (stat(mounted_.c_str(), &now) == 0 && now.st_dev != below.st_dev) return true;
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  return false;
}

// Call only while pid_ is above 0: kill with -1 signals every process it may.
void TPoweredDisk::PowerOff(bool cut) {
  kill(pid_, cut ? SIGUSR2 : SIGUSR1);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  umount2(mounted_.c_str(), MNT_DETACH);
}
