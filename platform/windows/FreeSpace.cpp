#include "platform/FreeSpace.h"

#include <windows.h>

#include "platform/windows/SystemFiles.h"

std::optional<uint64_t> FreeBytes(const std::string& folder) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(SystemPath(folder).c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return uint64_t(available.QuadPart);
}
