/*
 * Translates a Windows path to the host's path for it and detects Wine, both by looking up
 * functions that Wine adds to system DLLs.
 */
#include "tests/support/HostPath.h"

#include <windows.h>

#include "platform/windows/WideText.h"

// Through Wine's own mapping of drives to folders; outside Wine there is no host side.
std::string HostPath(const std::filesystem::path& path) {
  using ToUnix = char*(CDECL*)(LPCWSTR);
  static const auto to_unix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  const std::wstring wide = path.wstring();
  char* unix_path = to_unix ? to_unix(wide.c_str()) : nullptr;
  if (!unix_path) return Utf8Text(wide);
  std::string result = unix_path;
  // Wine allocates the text on the process heap, so it is copied first and then freed there.
  HeapFree(GetProcessHeap(), 0, unix_path);
  if (!wide.empty() && (wide.back() == L'\\' || wide.back() == L'/') && result.back() != '/') result += '/';
  return result;
}

bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll"), "wine_get_version") != nullptr; }
