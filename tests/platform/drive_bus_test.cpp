#include "platform/DriveBus.h"
#include "platform/posix/DriveBusSources.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The two device paths differ in the controller they hang from, usb2 here and ata1 below; both end
// in a disk and its partition.
constexpr const char* kUsbDevice =
    "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb/sdb1";
constexpr const char* kSataDevice =
    "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda2";

// A sysfs tree with a USB stick (8:17, sdb1) and a SATA disk (8:2, sda2), linked the
// way the kernel links them, and a place for mount points under the same folder.
class DriveBusTest : public ::testing::Test {
 protected:
  // The mount tables are built from root_, so it has to be free of links: paths are compared after
  // links are resolved, and a linked temporary folder would match no entry.
  DriveBusTest() : root_(fs::canonical(dir_.path())) {
    AddDevice(kUsbDevice, "8:17", "sdb1");
    AddDevice(kSataDevice, "8:2", "sda2");
    for (const char* folder : {"media/stick", "media/stickier", "media/My Stick", "net", "share", "gone",
                               "btrfs", "stacked", "home/user"})
      fs::create_directories(root_ / folder);
    fs::create_directory_symlink(root_ / "media/stick", root_ / "link");
  }

  void AddDevice(const std::string& device, const std::string& numbers, const std::string& name) {
    fs::create_directories(sys() / device);
    fs::create_directories(sys() / "dev/block");
    fs::create_directories(sys() / "class/block");
    // Relative to the link's own folder: from sys/dev/block, "../../" leads back to sys, so
    // dev/block/8:17 ends at the sdb1 folder. The second link makes the same device reachable by
    // name.
    fs::create_directory_symlink("../../" + device, sys() / "dev/block" / numbers);
    fs::create_directory_symlink("../../" + device, sys() / "class/block" / name);
  }

  std::string WriteMountTable(const std::string& text) const {
    return dir_.Write("mounttable", text).string();
  }
  fs::path sys() const { return root_ / "sys"; }
  std::string At(const std::string& relative) const { return (root_ / relative).string(); }
  DriveBusSources Sources(const std::string& table) const { return {sys().string(), table}; }

  // Must stay declared before root_, whose initializer already uses it.
  TempDir dir_;
  fs::path root_;
};

TEST_F(DriveBusTest, FindsTheBusOfThePathsMountInMountinfo) {
  std::string r = root_.string();
  // The octal \040 stands for the blank in "My Stick", as the kernel writes it. The btrfs entry
  // has the numbers 0:30, which the tree lacks, so only its source /dev/sdb1 leads to the USB
  // stick. The last two entries share a mount point, with the SATA disk on top.
  std::string table = WriteMountTable(
      "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
      "not a mount line\n"
      "23 22 8:17 / " +
      r +
      "/broken rw\n"  // cut short before the separator
      "40 22 8:17 / " +
      r +
      "/media/stick rw,nosuid shared:5 master:2 - vfat /dev/sdb1 rw\n"
      "41 22 8:17 / " +
      r +
      "/media/My\\040Stick rw - vfat /dev/sdb1 rw\n"
      "42 22 0:50 / " +
      r +
      "/net rw - nfs4 server:/export rw\n"
      "43 22 0:51 / " +
      r +
      "/share rw - cifs //server/share rw\n"
      "44 22 8:99 / " +
      r +
      "/gone rw - ext4 /dev/sdz9 rw\n"
      "45 22 0:30 / " +
      r +
      "/btrfs rw - btrfs /dev/sdb1 rw\n"  // no block numbers: found by its name
      "46 22 8:17 / " +
      r +
      "/stacked rw - vfat /dev/sdb1 rw\n"
      "47 46 8:2 / " +
      r + "/stacked rw - ext4 /dev/sda2 rw\n");
  // Paths below no other mount fall to the entry for "/", which is the SATA disk 8:2. That is why
  // media/stickier gives unknown although its name begins with media/stick.
  struct Case {
    const char* path;
    uint8_t bus;
    bool network;
  } cases[] = {
      {"media/stick/KVUpdate.exe", kBusTypeUsb, false},
      {"media/stick", kBusTypeUsb, false},
      {"media/stick/not/yet/there.exe", kBusTypeUsb, false},
      {"link/KVUpdate.exe", kBusTypeUsb, false},                // through a link onto the stick
      {"media/stickier/KVUpdate.exe", kBusTypeUnknown, false},  // a longer name is not below the mount
      {"home/user/KVUpdate.exe", kBusTypeUnknown, false},       // SATA
      {"media/My Stick/KVUpdate.exe", kBusTypeUsb, false},
      {"net/suite/KVUpdate.exe", kBusTypeUnknown, true},
      {"share/KVUpdate.exe", kBusTypeUnknown, true},
      {"gone/KVUpdate.exe", kBusTypeUnknown, false},  // a device sysfs does not know
      {"btrfs/KVUpdate.exe", kBusTypeUsb, false},
      {"stacked/KVUpdate.exe", kBusTypeUnknown, false},  // the later mount hides the earlier one
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathBusType(At(c.path), Sources(table)), c.bus) << c.path;
    EXPECT_EQ(IsOnNetworkFileSystem(At(c.path), Sources(table)), c.network) << c.path;
  }
  auto mount = FindMountOf(At("media/My Stick/x"), table);
  // Stops the test here when no mount is found, since the next lines dereference the result.
  ASSERT_TRUE(mount);
  EXPECT_EQ(mount->mount_point, r + "/media/My Stick");
  EXPECT_EQ(mount->source, "/dev/sdb1");
}

// This form has no device numbers, so the stick can be found only through the name in /dev/sdb1.
// The network mounts are told by their type, also in the form fuse.sshfs.
TEST_F(DriveBusTest, ReadsTheProcMountsFormToo) {
  std::string r = root_.string();
  std::string table = WriteMountTable(
      "/dev/sda2 / ext4 rw,relatime 0 0\n"
      "/dev/sdb1 " +
      r +
      "/media/stick vfat rw 0 0\n"
      "server:/export " +
      r +
      "/net nfs rw 0 0\n"
      "sshfs#me@host: " +
      r + "/share fuse.sshfs rw 0 0\n");
  EXPECT_EQ(PathBusType(At("media/stick/KVUpdate.exe"), Sources(table)), kBusTypeUsb);
  EXPECT_EQ(PathBusType(At("home/user/KVUpdate.exe"), Sources(table)), kBusTypeUnknown);
  EXPECT_TRUE(IsOnNetworkFileSystem(At("net/KVUpdate.exe"), Sources(table)));
  EXPECT_TRUE(IsOnNetworkFileSystem(At("share/KVUpdate.exe"), Sources(table)));
}

// Takes away one source at a time for a path that is otherwise on the USB stick. The answer is
// then unknown or false, not an exception.
TEST_F(DriveBusTest, MissingSourcesGiveUnknown) {
  std::string r = root_.string();
  std::string table = WriteMountTable("40 22 8:17 / " + r + "/media/stick rw - vfat /dev/sdb1 rw\n");
  std::string exe = At("media/stick/KVUpdate.exe");
  EXPECT_EQ(PathBusType(exe, {sys().string(), At("no-such-table")}), kBusTypeUnknown);
  EXPECT_EQ(PathBusType(exe, {At("no-such-sys"), table}), kBusTypeUnknown);
  EXPECT_FALSE(IsOnNetworkFileSystem(exe, {sys().string(), At("no-such-table")}));
}

// Names count as a whole and in either case: "NFS" is a network type, "nfsd" is not. A bare "fuse"
// does not count either, only the sshfs kind.
TEST(DriveBus, NamesTheNetworkFileSystems) {
  for (const char* type : {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "sshfs", "9p", "NFS"})
    EXPECT_TRUE(IsNetworkFileSystem(type)) << type;
  for (const char* type : {"ext4", "vfat", "btrfs", "fuse", "fuse.gvfsd-fuse", "tmpfs", "nfsd", ""})
    EXPECT_FALSE(IsNetworkFileSystem(type)) << type;
}

// Needs a Linux /proc. It asks only for what holds on any such machine: an entry for "/" with a
// type and a device number.
TEST(DriveBus, ReadsThisMachinesMountTable) {
  auto root = FindMountOf("/", "/proc/self/mountinfo");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->mount_point, "/");
  EXPECT_FALSE(root->fs_type.empty());
  EXPECT_TRUE(root->major.has_value());
}

}  // namespace
