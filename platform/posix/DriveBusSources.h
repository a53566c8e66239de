#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The Linux side of platform/DriveBus.h, with the mount table and sysfs as
// parameters so that a test can put a fake tree in their place.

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

// PathBusType and IsOnNetworkFileSystem of platform/DriveBus.h, looked up in `sources`.
uint8_t PathBusType(const std::string& path, const DriveBusSources& sources);
bool IsOnNetworkFileSystem(const std::string& path, const DriveBusSources& sources);
