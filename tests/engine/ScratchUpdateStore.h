#pragma once
// The store of the last update (LastURLEntry) for one test, and what it holds.
// On Linux its ini file lies below the test's own configuration folder; on
// Windows every test program shares the one registry, so each test has a key
// of its own there, removed afterwards.
#include <filesystem>
#include <memory>
#include <string>

#include "engine/UpdateEngine.h"
#include "platform/SettingsStore.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/WideText.h"
#endif

class ScratchUpdateStore {
 public:
  explicit ScratchUpdateStore(const TempDir& dir)
#ifdef _WIN32
      : key_("Korvel\\Update-test-" + dir.path().filename().string()) {
  }
  ~ScratchUpdateStore() { RegDeleteTreeW(HKEY_CURRENT_USER, WideText(key_).c_str()); }
#else
      : key_("Korvel\\Update"), config_(dir / "config"), env_("XDG_CONFIG_HOME", config_.string()) {
  }
#endif
  ScratchUpdateStore(const ScratchUpdateStore&) = delete;
  ScratchUpdateStore& operator=(const ScratchUpdateStore&) = delete;

  // Saved under the section "Last" of the test's key, for the current user.
  TLastURLEntry Entry() const { return {true, key_, "Last", lurLOCALUSER}; }

  // What the section holds, written as its ini file is: "[Last]\nLastDate=...\n";
  // empty when nothing is stored.
  std::string Stored() const {
#ifdef _WIN32
    const auto key = TSettingsKey::Open(SettingsRoot::CurrentUser, key_, false);
    std::string values;
    if (key)
      for (const char* name : {"LastDate", "LastTime", "LastURL"})
        if (auto value = key->ReadString("Last", name)) values += std::string(name) + "=" + *value + "\n";
    return values.empty() ? "" : "[Last]\n" + values;
#else
    const std::filesystem::path file = config_ / "Korvel/Update.ini";
    return std::filesystem::exists(file) ? ReadFileBytes(file) : "";
#endif
  }
  // True when anything at all was written where the store would be.
  bool Touched() const {
#ifdef _WIN32
    return TSettingsKey::Open(SettingsRoot::CurrentUser, key_, false).has_value();
#else
    return std::filesystem::exists(config_);
#endif
  }
  // Forgets what was stored.
  void Clear() const {
#ifdef _WIN32
    RegDeleteTreeW(HKEY_CURRENT_USER, WideText(key_).c_str());
#else
    std::filesystem::remove_all(config_);
#endif
  }

 private:
  std::string key_;
#ifndef _WIN32
  std::filesystem::path config_;
  ScopedEnv env_;
#endif
};
