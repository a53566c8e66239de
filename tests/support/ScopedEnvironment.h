#pragma once
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

// Sets (or, with nullopt, removes) an environment variable.
inline void SetEnvironmentValue(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // An empty value removes the variable there.
  _putenv_s(name, value ? value->c_str() : "");
#else
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
#endif
}

// Sets (or, with nullopt, removes) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    SetEnvironmentValue(name, value);
  }
  ~ScopedEnv() { SetEnvironmentValue(name_.c_str(), old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Makes a folder the current one for the life of the object.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCurrentDir() { std::filesystem::current_path(old_); }
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

 private:
  std::filesystem::path old_;
};

// Makes `folder` the system's temporary folder for the life of the object:
// $TMPDIR on Linux; on Windows TMP and TEMP, which GetTempPathW reads.
class ScopedSystemTemp {
 public:
  explicit ScopedSystemTemp(const std::filesystem::path& folder)
#ifdef _WIN32
      : tmp_("TMP", folder.string()),
        temp_("TEMP", folder.string()){}
#else
      : tmp_("TMPDIR", folder.string()) {
  }
#endif

        private : ScopedEnv tmp_;
#ifdef _WIN32
  ScopedEnv temp_;
#endif
};
