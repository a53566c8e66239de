#include "platform/DriveBus.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <cwctype>
#include <utility>

#include "platform/AsciiText.h"
#include "platform/DriveBusTesting.h"
#include "platform/windows/WideText.h"

namespace {

// The query's record: property and query type (both 0, the device descriptor
// by the standard query) and its additional parameters, all zero.
constexpr size_t kQueryBytes = 18;
constexpr DWORD kAnswerBytes = 1024;
static_assert(StorageDeviceProperty == 0 && PropertyStandardQuery == 0);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) == 28);

bool HasDriveLetter(const std::wstring& full) {
  return full.size() >= 3 && std::iswalpha(full[0]) && full[1] == L':' && full[2] == L'\\';
}

// The full path without the long-name prefix: "\\?\UNC\s\x" as "\\s\x", "\\?\C:\x" as "C:\x".
std::wstring FullPath(const std::string& path) {
  const std::wstring wide = WideText(path);
  if (wide.empty()) return {};
  const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return {};
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return {};
  full.resize(got);
  if (full.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + full.substr(8);
  if (full.starts_with(L"\\\\?\\") && HasDriveLetter(full.substr(4))) return full.substr(4);
  return full;
}

bool IsUncPath(const std::wstring& full) {
  return full.size() > 2 && full[0] == L'\\' && full[1] == L'\\' && full[2] != L'?' && full[2] != L'.';
}

// The root of the volume that holds `full` (a folder it is mounted on, or its
// drive); the path need not exist.
std::wstring VolumeRoot(const std::wstring& full) {
  std::wstring root(std::max<size_t>(full.size() + 2, MAX_PATH), L'\0');
  if (GetVolumePathNameW(full.c_str(), root.data(), DWORD(root.size()))) {
    root.resize(root.find(L'\0'));
    return root;
  }
  return HasDriveLetter(full) ? full.substr(0, 3) : std::wstring();
}

// The device of a drive is named after its letter, that of a volume mounted
// on a folder after the volume's own name; neither with a final backslash.
std::wstring DeviceName(const std::wstring& root) {
  if (root.size() == 3 && HasDriveLetter(root))
    return std::wstring(L"\\\\.\\") + wchar_t(std::towlower(root[0])) + L':';
  wchar_t volume[MAX_PATH];
  if (!GetVolumeNameForVolumeMountPointW(root.c_str(), volume, MAX_PATH)) return {};
  std::wstring name = volume;
  if (name.ends_with(L'\\')) name.pop_back();
  return name;
}

// No "insert a disk" box from the system for a drive without its medium.
class QuietCriticalErrors {
 public:
  QuietCriticalErrors() { SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous_); }
  ~QuietCriticalErrors() { SetThreadErrorMode(previous_, nullptr); }
  QuietCriticalErrors(const QuietCriticalErrors&) = delete;
  QuietCriticalErrors& operator=(const QuietCriticalErrors&) = delete;

 private:
  DWORD previous_ = 0;
};

uint8_t DeviceBusType(const std::wstring& device) {
  QuietCriticalErrors quiet;
  // No data access: the query needs none, and so no rights over the drive.
  const HANDLE h =
      CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kBusTypeUnknown;
  unsigned char query[kQueryBytes] = {};
  alignas(STORAGE_DEVICE_DESCRIPTOR) unsigned char answer[kAnswerBytes] = {};
  reinterpret_cast<STORAGE_DEVICE_DESCRIPTOR*>(answer)->Size = kAnswerBytes;
  DWORD returned = 0;
  const BOOL asked = DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, query, sizeof query, answer,
                                     sizeof answer, &returned, nullptr);
  CloseHandle(h);
  if (!asked) return kBusTypeUnknown;
  return uint8_t(reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(answer)->BusType);
}

bool IsNetworkPath(const std::wstring& full) {
  if (IsUncPath(full)) return true;
  const std::wstring root = VolumeRoot(full);
  return !root.empty() && GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
}

// A network path by its form alone, before the system is asked anything
// about it: a server's name need not resolve quickly, or at all.
bool IsUncForm(const std::string& path) {
  const auto delimiter = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() > 2 && delimiter(path[0]) && delimiter(path[1])) {
    if (path[2] != '?' && path[2] != '.') return true;
    return path.size() > 7 && delimiter(path[3]) && EqualsIgnoreAsciiCase(path.substr(4, 3), "UNC") &&
           delimiter(path[7]);
  }
  return false;
}

std::optional<DriveBusFake>& Fake() {
  static std::optional<DriveBusFake> fake;
  return fake;
}

}  // namespace

uint8_t PathBusType(const std::string& path) {
  if (IsUncForm(path)) return kBusTypeUnknown;
  const std::wstring full = FullPath(path);
  if (full.empty() || IsNetworkPath(full)) return kBusTypeUnknown;
  if (Fake())
    if (const std::optional<uint8_t> answer = (*Fake())(path)) return *answer;
  const std::wstring root = VolumeRoot(full);
  const std::wstring device = root.empty() ? std::wstring() : DeviceName(root);
  return device.empty() ? kBusTypeUnknown : DeviceBusType(device);
}

bool IsOnNetworkFileSystem(const std::string& path) {
  if (IsUncForm(path)) return true;
  const std::wstring full = FullPath(path);
  return !full.empty() && IsNetworkPath(full);
}

void OverrideDriveBusForTesting(std::optional<DriveBusFake> fake) { Fake() = std::move(fake); }
