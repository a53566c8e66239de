#pragma once
#include <cstdint>
#include <string>

// Which bus a file's storage hangs on: on Linux found through the mount table
// and sysfs, on Windows asked of the drive's storage device. Tests put a fake
// in place of either (platform/DriveBusTesting.h).

inline constexpr uint8_t kBusTypeUnknown = 0;
inline constexpr uint8_t kBusTypeUsb = 7;

// The bus type of the storage that holds `path`: 0 for network file systems
// and paths, and for anything that cannot be looked up.
uint8_t PathBusType(const std::string& path);
// Whether `path` lies on a network file system: on Windows also a
// \\server\share path or a network drive.
bool IsOnNetworkFileSystem(const std::string& path);
