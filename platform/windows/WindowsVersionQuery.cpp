#include <windows.h>

#include "platform/WindowsVersionName.h"
#include "platform/windows/WideText.h"

namespace {

using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW*);

// RtlGetVersion answers with the system's own numbers whatever the program
// declares; ntdll is not linked, so it is looked up at run time.
std::optional<WindowsVersionNumbers> TrueVersion() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return std::nullopt;
  const auto rtl_get_version = reinterpret_cast<RtlGetVersionFunction>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (!rtl_get_version) return std::nullopt;
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (rtl_get_version(&info) != 0) return std::nullopt;  // STATUS_SUCCESS
  return WindowsVersionNumbers{info.dwMajorVersion, info.dwMinorVersion};
}

}  // namespace

std::string SystemWindowsVersionName() {
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  // Deprecated for its answer of 6.2 to programs that declare no newer system:
  // that answer is the one the names are given for.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const BOOL asked = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info));
#pragma GCC diagnostic pop
  if (!asked) return "Unknown";
  const WindowsVersionQuery query{info.dwPlatformId,
                                  {info.dwMajorVersion, info.dwMinorVersion},
                                  info.wProductType,
                                  Utf8Text(info.szCSDVersion)};
  const bool reported_6_2 =
      info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion == 6 && info.dwMinorVersion == 2;
  return WindowsVersionName(query, reported_6_2 ? TrueVersion() : std::nullopt);
}
