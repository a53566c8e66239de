/*
 * The constructor keeps the old namespace as an open descriptor before it unshares a new one. The
 * destructor returns through it, so it must run on the same thread.
 */
#include "tests/support/PrivateNetwork.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

PrivateNetwork::PrivateNetwork() {
  if (geteuid() != 0) {
    error_ = "a network namespace needs root";
    return;
  }
  old_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (old_ < 0 || unshare(CLONE_NEWNET) != 0) {
    error_ = std::string("no network namespace: ") + std::strerror(errno);
    return;
  }
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq lo{};
  std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
  // A new namespace starts with its loopback down. The flags are read first so that adding IFF_UP
  // keeps the others.
  if (s < 0 || ioctl(s, SIOCGIFFLAGS, &lo) != 0 || (lo.ifr_flags |= IFF_UP, ioctl(s, SIOCSIFFLAGS, &lo)) != 0)
    error_ = std::string("cannot bring the loopback up: ") + std::strerror(errno);
  if (s >= 0) close(s);
}

PrivateNetwork::~PrivateNetwork() {
  if (old_ < 0) return;
  setns(old_, CLONE_NEWNET);
  close(old_);
}
