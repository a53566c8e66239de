#include "platform/DescriptorSweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstddef>

namespace {

// A descriptor number from a /proc/self/fd entry; -1 for "." and "..".
int ParseDescriptor(const char* name) {
  if (*name == '\0') return -1;
  int n = 0;
  for (; *name; ++name) {
    if (*name < '0' || *name > '9' || n > (INT_MAX - 9) / 10) return -1;
    n = n * 10 + (*name - '0');
  }
  return n;
}

}  // namespace

bool CloseDescriptorsByListing(int lowest) {
  const int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  // Closing entries already read does not disturb the listing: it goes by number.
  alignas(dirent64) char buffer[4096];
  ssize_t got;
  while ((got = ::getdents64(dir, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      const int fd = ParseDescriptor(entry->d_name);
      if (fd >= lowest && fd != dir) ::close(fd);
      at += entry->d_reclen;
    }
  }
  ::close(dir);
  return got == 0;
}

void CloseDescriptorsFrom(int lowest) {
  if (::syscall(SYS_close_range, lowest, ~0U, 0) == 0) return;
  if (CloseDescriptorsByListing(lowest)) return;
  // No /proc either: every number the limit allows.
  rlimit limit{};
  const rlim_t top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                         ? limit.rlim_cur
                         : static_cast<rlim_t>(1) << 20;
  for (rlim_t fd = static_cast<rlim_t>(lowest); fd < top; ++fd) ::close(static_cast<int>(fd));
}
