#include "platform/DriveBus.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "platform/AsciiText.h"
#include "platform/DriveBusTesting.h"
#include "platform/posix/DriveBusSources.h"

namespace fs = std::filesystem;

namespace {

// A mount table is a few hundred lines; this bounds a fake or broken one.
constexpr size_t kMaxMountTableBytes = 16 * 1024 * 1024;

std::string ReadBounded(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string bytes;
  char block[64 * 1024];
  while (bytes.size() < kMaxMountTableBytes && in.read(block, sizeof block).gcount() > 0)
    bytes.append(block, static_cast<size_t>(in.gcount()));
  if (bytes.size() > kMaxMountTableBytes) bytes.resize(kMaxMountTableBytes);
  return bytes;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    size_t start = line.find_first_not_of(" \t", i);
    if (start == std::string_view::npos) break;
    size_t end = line.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = line.size();
    fields.push_back(line.substr(start, end - start));
    i = end;
  }
  return fields;
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// The kernel writes blanks, tabs, newlines and backslashes in names as \ooo.
std::string Unescape(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) && IsOctal(field[i + 2]) &&
        IsOctal(field[i + 3])) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

bool ParseDeviceNumbers(std::string_view field, unsigned& major, unsigned& minor) {
  size_t colon = field.find(':');
  if (colon == std::string_view::npos) return false;
  const char* end = field.data() + field.size();
  auto a = std::from_chars(field.data(), field.data() + colon, major);
  auto b = std::from_chars(field.data() + colon + 1, end, minor);
  return a.ec == std::errc() && a.ptr == field.data() + colon && b.ec == std::errc() && b.ptr == end;
}

// mountinfo: id parent maj:min root mount-point options [optional...] - type source super-options
std::optional<MountEntry> ParseMountinfoLine(const std::vector<std::string_view>& f) {
  unsigned major = 0, minor = 0;
  if (f.size() < 7 || !ParseDeviceNumbers(f[2], major, minor)) return std::nullopt;
  for (size_t i = 6; i + 1 < f.size(); ++i) {
    if (f[i] != "-") continue;
    std::string source = i + 2 < f.size() ? Unescape(f[i + 2]) : std::string();
    return MountEntry{Unescape(f[4]), std::string(f[i + 1]), std::move(source), major, minor};
  }
  return std::nullopt;
}

// /proc/mounts: source mount-point type options dump pass
std::optional<MountEntry> ParseMountsLine(const std::vector<std::string_view>& f) {
  if (f.size() < 3) return std::nullopt;
  return MountEntry{Unescape(f[1]), std::string(f[2]), Unescape(f[0]), std::nullopt, std::nullopt};
}

std::optional<MountEntry> ParseMountLine(std::string_view line) {
  std::vector<std::string_view> fields = SplitFields(line);
  if (auto e = ParseMountinfoLine(fields)) return e;
  unsigned major, minor;
  if (fields.size() >= 3 && ParseDeviceNumbers(fields[2], major, minor))
    return std::nullopt;  // broken mountinfo
  return ParseMountsLine(fields);
}

bool Holds(const std::string& mount_point, const std::string& path) {
  if (mount_point.empty() || mount_point.front() != '/') return false;
  if (mount_point == "/") return true;
  std::string mp = mount_point;
  while (mp.size() > 1 && mp.back() == '/') mp.pop_back();
  return path == mp || (path.size() > mp.size() && path.starts_with(mp) && path[mp.size()] == '/');
}

std::string CanonicalAsFarAsItExists(const std::string& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return path;
  fs::path canonical = fs::weakly_canonical(absolute, ec);
  return (ec ? absolute : canonical).lexically_normal().string();
}

bool PassesThroughUsb(const fs::path& device, const fs::path& sysfs_root) {
  for (const fs::path& part : device.lexically_relative(sysfs_root))
    if (part.string().starts_with("usb")) return true;
  return false;
}

std::vector<fs::path> DeviceCandidates(const MountEntry& mount, const fs::path& sysfs_root) {
  std::vector<fs::path> candidates;
  if (mount.major && mount.minor)
    candidates.push_back(sysfs_root / "dev" / "block" /
                         (std::to_string(*mount.major) + ":" + std::to_string(*mount.minor)));
  if (mount.source.starts_with("/dev/")) {
    std::error_code ec;
    fs::path node = fs::canonical(mount.source, ec);  // /dev/disk/by-uuid/... and /dev/mapper/... are links
    std::string name = (ec ? fs::path(mount.source) : node).filename().string();
    if (!name.empty()) candidates.push_back(sysfs_root / "class" / "block" / name);
  }
  return candidates;
}

}  // namespace

std::optional<MountEntry> FindMountOf(const std::string& path, const std::string& mount_table) {
  std::string target = CanonicalAsFarAsItExists(path);
  std::string text = ReadBounded(mount_table);
  std::optional<MountEntry> best;
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    std::optional<MountEntry> e = ParseMountLine(line);
    if (!e || !Holds(e->mount_point, target)) continue;
    // Later lines are mounted on top of earlier ones at the same place.
    if (!best || e->mount_point.size() >= best->mount_point.size()) best = std::move(e);
  }
  return best;
}

bool IsNetworkFileSystem(std::string_view fs_type) {
  std::string type = ToLowerAscii(fs_type);
  for (std::string_view net : {"nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs", "9p"})
    if (type == net) return true;
  return false;
}

uint8_t BlockDeviceBusType(const MountEntry& mount, const std::string& sysfs_root) {
  std::error_code ec;
  fs::path root = fs::canonical(sysfs_root, ec);
  if (ec) return kBusTypeUnknown;
  for (const fs::path& candidate : DeviceCandidates(mount, root)) {
    fs::path device = fs::canonical(candidate, ec);
    if (ec) continue;
    return PassesThroughUsb(device, root) ? kBusTypeUsb : kBusTypeUnknown;
  }
  return kBusTypeUnknown;
}

uint8_t PathBusType(const std::string& path, const DriveBusSources& sources) {
  std::optional<MountEntry> mount = FindMountOf(path, sources.mount_table);
  if (!mount || IsNetworkFileSystem(mount->fs_type)) return kBusTypeUnknown;
  return BlockDeviceBusType(*mount, sources.sysfs_root);
}

bool IsOnNetworkFileSystem(const std::string& path, const DriveBusSources& sources) {
  std::optional<MountEntry> mount = FindMountOf(path, sources.mount_table);
  return mount && IsNetworkFileSystem(mount->fs_type);
}

namespace {

std::optional<DriveBusSources>& Fake() {
  static std::optional<DriveBusSources> sources;
  return sources;
}

DriveBusSources Sources() { return Fake().value_or(DriveBusSources{}); }

}  // namespace

uint8_t PathBusType(const std::string& path) { return PathBusType(path, Sources()); }

bool IsOnNetworkFileSystem(const std::string& path) { return IsOnNetworkFileSystem(path, Sources()); }

void OverrideDriveBusForTesting(std::optional<DriveBusFake> fake) { Fake() = std::move(fake); }
