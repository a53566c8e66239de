#include "platform/FreeSpace.h"

#include <sys/statvfs.h>

std::optional<uint64_t> FreeBytes(const std::string& folder) {
  struct statvfs st {};
  if (statvfs(folder.c_str(), &st) != 0) return std::nullopt;
  return uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
}
