#pragma once
#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#ifdef _WIN32
#include "platform/windows/WideText.h"
#endif

// A place for the store of the last update (LastURLEntry.Key under the
// current user) that is one test's own: on Linux a configuration folder in
// the test's folder, on Windows a registry key of this process, removed with
// the object. An unwritable place is one where the key cannot be created: a
// file where the configuration folder should be, or a key below a volatile
// one (the registry keeps no lasting key there).
class LastUpdatePlace {
 public:
  enum Kind { kWritable, kUnwritable };

  explicit LastUpdatePlace([[maybe_unused]] const TempDir& dir, Kind kind = kWritable) {
#ifdef _WIN32
    const std::string own = "Software\\KorvelUpdateTest\\" + std::to_string(GetCurrentProcessId());
    RegDeleteTreeW(HKEY_CURRENT_USER, WideText(own).c_str());
    own_key_ = own;
    key_ = own + "\\Update";
    if (kind == kUnwritable) {
      HKEY volatile_key = nullptr;
      if (RegCreateKeyExW(HKEY_CURRENT_USER, WideText(own).c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                          KEY_WRITE, nullptr, &volatile_key, nullptr) == ERROR_SUCCESS)
        RegCloseKey(volatile_key);
    }
#else
    std::filesystem::path config = dir / "config";
    if (kind == kUnwritable) {
      dir.Write("plain", "a regular file where the folder should be");
      config = dir / "plain/config";
    }
    config_.emplace("XDG_CONFIG_HOME", config.string());
    file_ = config / "Korvel/Update.ini";
    key_ = "Korvel\\Update";
#endif
  }
  ~LastUpdatePlace() {
#ifdef _WIN32
    RegDeleteTreeW(HKEY_CURRENT_USER, WideText(own_key_).c_str());
#endif
  }
  LastUpdatePlace(const LastUpdatePlace&) = delete;
  LastUpdatePlace& operator=(const LastUpdatePlace&) = delete;

  // For LastURLEntry.Key.
  const std::string& Key() const { return key_; }

  // Puts these values, and no others, into `section`, without the engine.
  void Write(const std::string& section,
             const std::vector<std::pair<std::string, std::string>>& values) const {
#ifdef _WIN32
    const std::wstring key = WideText(key_ + "\\" + section);
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    for (const auto& [name, value] : values) {
      const std::wstring text = WideText(value);
      RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), WideText(name).c_str(), REG_SZ, text.c_str(),
                      DWORD((text.size() + 1) * sizeof(wchar_t)));
    }
#else
    std::string text = "[" + section + "]\n";
    for (const auto& [name, value] : values) text += name + "=" + value + "\n";
    std::filesystem::create_directories(file_.parent_path());
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << text;
#endif
  }

  // What the store holds in `section`, in the settings file's form: its very
  // text on Linux; on Windows the registry's string values of the store
  // ("LastDate", "LastTime", "LastURL") in that order, as such a file has them.
  std::string Text([[maybe_unused]] const std::string& section) const {
#ifdef _WIN32
    std::string text;
    const std::wstring key = WideText(key_ + "\\" + section);
    for (const char* name : {"LastDate", "LastTime", "LastURL"}) {
      wchar_t value[1024];
      DWORD bytes = sizeof value;
      if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), WideText(name).c_str(), RRF_RT_REG_SZ, nullptr, value,
                       &bytes) == ERROR_SUCCESS)
        text += std::string(name) + "=" + Utf8Text(value) + "\n";
    }
    return text.empty() ? text : "[" + section + "]\n" + text;
#else
    return ReadFileBytes(file_);
#endif
  }

 private:
  std::string key_;
#ifdef _WIN32
  std::string own_key_;
#else
  std::optional<ScopedEnv> config_;
  std::filesystem::path file_;
#endif
};
