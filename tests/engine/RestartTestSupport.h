#pragma once
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/UpdateEngine.h"
#include "platform/KnownFolders.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

// A program of this build: a Linux path, which Wine shows on its drive Z:.
inline std::filesystem::path BuiltProgram(const std::string& path) {
#ifdef _WIN32
  if (!path.empty() && path[0] == '/') return PathFromUtf8("Z:" + path);
#endif
  return PathFromUtf8(path);
}

// The user's folders of a scratch machine below `dir`: the system's temporary
// folder in dir/tmp, Documents in dir/home/Documents. Windows keeps Documents
// in the prefix's profile: there it stays, cleared of what the restart leaves.
class ScratchUserFolders {
 public:
  explicit ScratchUserFolders(const std::filesystem::path& dir)
#ifdef _WIN32
      : tmp_("TMP", Utf8Path(dir / "tmp")),
        temp_("TEMP", Utf8Path(dir / "tmp")),
        documents_(PathFromUtf8(DocumentsFolder().value_or(Utf8Path(dir / "no Documents")))) {
    Clear();
  }
  ~ScratchUserFolders() { Clear(); }
#else
      : home_("HOME", (dir / "home").string()),
        config_("XDG_CONFIG_HOME", std::nullopt),
        tmpdir_("TMPDIR", (dir / "tmp").string()),
        documents_(dir / "home/Documents") {
  }
#endif
  const std::filesystem::path& Documents() const { return documents_; }

 private:
#ifdef _WIN32
  void Clear() const {
    std::error_code ec;
    for (const char* name : {"WUPDATE.INI", "WUPDATE.LOG"}) std::filesystem::remove(documents_ / name, ec);
  }
  ScopedEnv tmp_, temp_;
#else
  ScopedEnv home_, config_, tmpdir_;
#endif
  std::filesystem::path documents_;
};

// A status report as the engine made it.
struct TRestartReport {
  int id;
  std::string param;
  int status, err;
  bool operator==(const TRestartReport&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const TRestartReport& r) {
  return out << "[" << r.id << " \"" << r.param << "\" " << r.status << "," << r.err << "]";
}

// The engine with the control file's application values in reach, its
// reports recorded and, when `stand_in_helper` names a file, a stand-in helper
// written out in place of the embedded one that writes each of its arguments
// and its working folder, one per line, to that file (a script, or on Windows
// the start recorder, tests/engine/windows/start_recorder.cpp).
class TRestartEngine : public TUpdateEngine {
 public:
  std::vector<TRestartReport> reports;
  std::filesystem::path stand_in_helper;

  void SetApplication(const std::string& name, const std::string& param, const std::string& comps,
                      bool silent = false) {
    FAppName = name, FAppParam = param, FAppComps = comps, FSilentRestart = silent;
  }
  const std::string& AppParam() const { return FAppParam; }
  void SetRunState(bool app_close, bool comps_included, bool cancelled) {
    FAppClose = app_close, FAppCompsIncluded = comps_included, FCancelled = cancelled;
  }
  std::vector<int> ReportIds() const {
    std::vector<int> ids;
    for (const auto& r : reports) ids.push_back(r.id);
    return ids;
  }
  void ExtractRestartHelper() override {
    if (stand_in_helper.empty()) return TUpdateEngine::ExtractRestartHelper();
    const std::string helper = WinTempDir() + "wusetup.exe";
#ifdef _WIN32
    SetEnvironmentValue("KV_START_RECORD", Utf8Path(stand_in_helper));
    // The stand-in of an earlier restart into this folder has written its
    // record but may still be ending, and Windows keeps a running program's
    // file from being replaced: wait until it can be removed.
    std::error_code ec;
    for (int i = 0; i < 1000 && !std::filesystem::remove(PathFromUtf8(helper), ec) && ec; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::filesystem::copy_file(BuiltProgram(KV_START_RECORDER), PathFromUtf8(helper),
                               std::filesystem::copy_options::overwrite_existing);
#else
    const std::string out = stand_in_helper.string();
    std::ofstream(helper) << "#!/bin/sh\n{ for a in \"$@\"; do echo \"$a\"; done; pwd; } > '" << out
                          << ".part' && mv '" << out << ".part' '" << out << "'\n";
    chmod(helper.c_str(), 0755);
#endif
  }

 protected:
  void DoStatus(TStatusMessage MsgID, const std::string& Param, TStatusKind StatusCode,
                int ErrCode) override {
    reports.push_back({MsgID, Param, StatusCode, ErrCode});
    TUpdateEngine::DoStatus(MsgID, Param, StatusCode, ErrCode);
  }
};

// What a program started on its own wrote; false after ten seconds.
inline bool WaitForFile(const std::filesystem::path& file) {
  for (int i = 0; i < 1000 && !std::filesystem::exists(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return std::filesystem::exists(file);
}

// The lines of a file, a CR before the LF kept.
inline std::vector<std::string> Lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}
