#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Which bus a file's storage hangs on: on Linux found through the mount table
// and sysfs, on Windows asked of the drive's storage device.

inline constexpr uint8_t kBusTypeUnknown = 0;
inline constexpr uint8_t kBusTypeUsb = 7;

#ifdef _WIN32
// The storage bus type (STORAGE_BUS_TYPE) of the drive that holds `path`: 0 for
// network paths and drives that cannot be opened or asked.
uint8_t PathBusType(const std::string& path);
// Whether `path` is a network path (\\server\share) or lies on a network drive.
bool IsOnNetworkFileSystem(const std::string& path);
#else
// The mount table and sysfs are parameters so that a test can put a fake tree in their place.

struct DriveBusSources {
  std::string sysfs_root = "/sys";
  std::string mount_table = "/proc/self/mountinfo";  // the /proc/mounts form is read too
};

struct MountEntry {
  std::string mount_point;
  std::string fs_type;
  std::string source;                    // e.g. /dev/sdb1, server:/export, //server/share
  std::optional<unsigned> major, minor;  // from mountinfo only
};

// The mount that holds `path` (made absolute, links resolved as far as it exists):
// the longest mount point above it, the later of stacked mounts.
std::optional<MountEntry> FindMountOf(const std::string& path, const std::string& mount_table);

// nfs, cifs, smb3, sshfs, 9p and their variants.
bool IsNetworkFileSystem(std::string_view fs_type);

// 7 when the mount's block device sits below a USB controller in sysfs, else 0.
uint8_t BlockDeviceBusType(const MountEntry& mount, const std::string& sysfs_root);

// Bus type of the storage holding `path`: 0 for network file systems and
// anything that cannot be looked up.
uint8_t PathBusType(const std::string& path, const DriveBusSources& sources = {});
// Whether `path` lies on a network file system.
bool IsOnNetworkFileSystem(const std::string& path, const DriveBusSources& sources = {});
#endif
