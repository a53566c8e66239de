#include "platform/KnownFolders.h"

#include <shlobj.h>
#include <windows.h>

#include <cstdlib>

#include "platform/windows/WideText.h"

namespace {

std::string WithoutFinalBackslash(std::string path) {
  // A drive root keeps its backslash: "C:" alone is a drive's current folder.
  if (path.size() > 3 && path.back() == '\\') path.pop_back();
  return path;
}

std::string ShellFolder(int csidl) {
  wchar_t path[MAX_PATH];
  // The flag makes the folder when it is missing. Anything but S_OK, success codes included,
  // counts as not found.
  if (SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK)
    return {};
  return WithoutFinalBackslash(Utf8Text(path));
}

// The fixed folders can be moved for tests, as on every system.
std::string Overridden(const char* variable, std::string fallback) {
  const char* value = std::getenv(variable);
  // Only a value that starts with a drive or two backslashes is taken; others are ignored. The
  // first character is tested before the second, so an empty value is not read past its end.
  if (value && ((value[0] && value[1] == ':') || (value[0] == '\\' && value[1] == '\\')))
    return WithoutFinalBackslash(value);
  return fallback;
}

}  // namespace

std::optional<std::string> DocumentsFolder() {
  std::string folder = ShellFolder(CSIDL_PERSONAL);
  if (folder.empty()) return std::nullopt;
  return folder;
}

// Already the user's own folder on this system.
std::string TempFolder() {
  wchar_t path[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, path);
  // For a buffer that is too small the call gives the needed size, so a large n means that `path`
  // holds no usable text.
  if (n == 0 || n > MAX_PATH) return "C:\\Windows\\Temp";
  return WithoutFinalBackslash(Utf8Text(std::wstring_view(path, n)));
}

std::string LocalAppDataFolder() { return ShellFolder(CSIDL_LOCAL_APPDATA); }

std::string UserStateFolder() { return LocalAppDataFolder(); }

std::string ProgramDataFolder() { return ShellFolder(CSIDL_COMMON_APPDATA); }

std::string WindowsFolder() {
  wchar_t path[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(path, MAX_PATH);
  return Overridden("KV_WINDOWS_FOLDER", n && n < MAX_PATH ? WithoutFinalBackslash(Utf8Text({path, n})) : "");
}

std::string SystemFolder() {
  wchar_t path[MAX_PATH];
  const UINT n = GetSystemDirectoryW(path, MAX_PATH);
  return Overridden("KV_SYSTEM_FOLDER", n && n < MAX_PATH ? WithoutFinalBackslash(Utf8Text({path, n})) : "");
}
