#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The name of a Windows version, from what the system's version query gives:
// the numbers of its extended version structure (platform, major and minor
// version, product type, service-pack text).

inline constexpr uint32_t kPlatformWindows9x = 1;  // VER_PLATFORM_WIN32_WINDOWS
inline constexpr uint32_t kPlatformWindowsNt = 2;  // VER_PLATFORM_WIN32_NT
inline constexpr uint8_t kProductWorkstation = 1;  // VER_NT_WORKSTATION

struct WindowsVersionNumbers {
  uint32_t major = 0;
  uint32_t minor = 0;
};

struct WindowsVersionQuery {
  uint32_t platform = 0;
  WindowsVersionNumbers version;
  uint8_t product_type = 0;
  std::string service_pack;  // szCSDVersion
};

// "Unknown" for anything the table does not name. A system that says 6.2 may
// be a newer one speaking to a program that declares no newer systems:
// `true_version` (RtlGetVersion's numbers, nullopt when that cannot be asked)
// then decides, with the product type of `query`.
std::string WindowsVersionName(const WindowsVersionQuery& query,
                               std::optional<WindowsVersionNumbers> true_version);

#ifdef _WIN32
// The name of the running system; "Unknown" when its version cannot be asked.
std::string SystemWindowsVersionName();
#endif
