/*
 * Reads, writes and deletes string settings in the registry or in a settings file. Open and
 * OpenFile decide which: Open checks or creates the key and then keeps just its path as text,
 * while OpenFile keeps the file's path. Later calls look at in_registry_ first and hand file work
 * to the SettingsFile functions. For the registry, Split turns the kept path back into a root and
 * a key, and Below adds the caller's subkey.
 */
#include "platform/SettingsStore.h"

#include <windows.h>

#include "platform/SettingsFile.h"
#include "platform/windows/WideText.h"

// The real registry: a key's path names a key below HKEY_CURRENT_USER or
// HKEY_LOCAL_MACHINE, a subkey is a key below it and a value a string value
// (REG_SZ). The object keeps its key's path, which FilePath() shows; nothing
// is held open between calls. Settings files (OpenFile) are ini files as on Linux.

namespace {

constexpr wchar_t kUserRoot[] = L"HKEY_CURRENT_USER\\";
constexpr wchar_t kMachineRoot[] = L"HKEY_LOCAL_MACHINE\\";

// The key path without empty parts; empty when a part is "." or "..".
std::wstring CleanKeyPath(std::string_view key_path) {
  // Both slashes separate parts: "A//B\C/" becomes "A\B\C", while "A/../B" gives an empty result.
  std::wstring clean;
  while (!key_path.empty()) {
    const size_t end = key_path.find_first_of("\\/");
    const std::string_view part = key_path.substr(0, end);
    key_path = end == key_path.npos ? std::string_view{} : key_path.substr(end + 1);
    if (part.empty()) continue;
    if (part == "." || part == "..") return {};
    if (!clean.empty()) clean += L'\\';
    clean += WideText(part);
  }
  return clean;
}

// The root and the key below it of a path kept by the object.
std::pair<HKEY, std::wstring> Split(const std::filesystem::path& kept) {
  // Relies on the prefix that Open put in front: "HKEY_CURRENT_USER\A\B" gives the user root and
  // "A\B". Without the machine prefix the text is cut by the length of the user prefix, so it must
  // be at least that long.
  const std::wstring text = kept.wstring();
  if (text.starts_with(kMachineRoot)) return {HKEY_LOCAL_MACHINE, text.substr(wcslen(kMachineRoot))};
  return {HKEY_CURRENT_USER, text.substr(wcslen(kUserRoot))};
}

std::wstring Below(const std::wstring& key, std::string_view subkey) {
  const std::wstring sub = CleanKeyPath(subkey);
  // An empty subkey addresses the key itself.
  return sub.empty() ? key : key + L"\\" + sub;
}

std::optional<std::string> ReadValue(HKEY root, const std::wstring& key, std::string_view name) {
  const std::wstring value = WideText(name);
  DWORD bytes = 0;
  // This call has no buffer and only asks for the size in bytes. Both string types are accepted,
  // and RRF_NOEXPAND leaves references such as %PATH% in the text as they are stored.
  if (RegGetValueW(root, key.c_str(), value.c_str(), RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                   nullptr, nullptr, &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  // One character more than reported, so that the text ends in a null. "abc" stored with its null
  // takes 8 bytes, which gives 4 + 1 = 5 characters.
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = DWORD(text.size() * sizeof(wchar_t));
  if (RegGetValueW(root, key.c_str(), value.c_str(), RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                   nullptr, text.data(), &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  // Drops the terminator and the spare character: the 5 characters for "abc" shrink to 3.
  text.resize(wcsnlen(text.c_str(), text.size()));
  return Utf8Text(text);
}

}  // namespace

// A registry key has no settings file behind it, so the answer is the same for all arguments.
std::optional<std::filesystem::path> SettingsKeyFile(SettingsRoot, std::string_view) { return std::nullopt; }

std::optional<TSettingsKey> TSettingsKey::Open(SettingsRoot root, std::string_view key_path, bool create) {
  const std::wstring key = CleanKeyPath(key_path);
  // An empty path is refused, so a root itself is never opened as a settings key.
  if (key.empty()) return std::nullopt;
  const HKEY base = root == SettingsRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  HKEY opened = nullptr;
  // With `create` an existing key is opened and a missing one made, but write access is required
  // too. Without it, read access is enough and a missing key is a failure.
  const LSTATUS status = create ? RegCreateKeyExW(base, key.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                                  nullptr, &opened, nullptr)
                                : RegOpenKeyExW(base, key.c_str(), 0, KEY_READ, &opened);
  if (status != ERROR_SUCCESS) return std::nullopt;
  // The open only proved that the key exists and grants the access asked for; later calls open it
  // again by path.
  RegCloseKey(opened);
  return TSettingsKey(
      std::filesystem::path(
          (root == SettingsRoot::LocalMachine ? std::wstring(kMachineRoot) : std::wstring(kUserRoot)) + key),
      true);
}

std::optional<TSettingsKey> TSettingsKey::OpenFile(const std::filesystem::path& file, bool create) {
  if (!OpenSettingsFile(file, create)) return std::nullopt;
  return TSettingsKey(file);
}

std::optional<std::string> TSettingsKey::ReadString(std::string_view subkey, std::string_view name) const {
  if (!in_registry_) return SettingsFileReadString(file_, subkey, name);
  const auto [root, key] = Split(file_);
  return ReadValue(root, Below(key, subkey), name);
}

std::optional<std::string> TSettingsKey::ReadOwnValue(std::string_view name) const {
  if (!in_registry_) return SettingsFileReadOwnValue(file_, name);
  const auto [root, key] = Split(file_);
  return ReadValue(root, key, name);
}

bool TSettingsKey::WriteString(std::string_view subkey, std::string_view name, std::string_view value) {
  return WriteStrings(subkey, {{std::string(name), std::string(value)}});
}

bool TSettingsKey::WriteStrings(std::string_view subkey,
                                const std::vector<std::pair<std::string, std::string>>& values) {
  if (!in_registry_) return SettingsFileWriteStrings(file_, subkey, values);
  const auto [root, key] = Split(file_);
  HKEY opened = nullptr;
  // Creates the subkey when it is missing, so a first write needs no preparation. Only the right
  // to set values is asked for.
  if (RegCreateKeyExW(root, Below(key, subkey).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened,
                      nullptr) != ERROR_SUCCESS)
    return false;
  bool ok = true;
  for (const auto& [name, value] : values) {
    const std::wstring text = WideText(value);
    // After the first failure the remaining values are skipped, but those already written stay: if
    // the second of three fails, the first is kept and the result is false. The size is in bytes
    // and counts the terminator, so "abc" is passed as (3 + 1) * 2 = 8.
    ok = ok && RegSetValueExW(opened, WideText(name).c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(text.c_str()),
                              DWORD((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  RegCloseKey(opened);
  return ok;
}

bool TSettingsKey::DeleteValue(std::string_view subkey, std::string_view name) {
  if (!in_registry_) return SettingsFileDeleteValue(file_, subkey, name);
  const auto [root, key] = Split(file_);
  const LSTATUS status = RegDeleteKeyValueW(root, Below(key, subkey).c_str(), WideText(name).c_str());
  // A value or key that was not there counts as success, because the value is absent afterwards
  // either way.
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND;
}
