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
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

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
// written out in place of the embedded one: a script that writes each of its
// arguments and its working folder, one per line, to that file.
class TRestartEngine : public TUpdateEngine {
 public:
  std::vector<TRestartReport> reports;
  std::filesystem::path stand_in_helper;

  void SetApplication(const std::string& name, const std::string& param, const std::string& comps,
                      bool silent = false) {
    FAppName = name, FAppParam = param, FAppComps = comps, FSilentRestart = silent;
  }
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
    const std::string out = stand_in_helper.string();
    std::ofstream(helper) << "#!/bin/sh\n{ for a in \"$@\"; do echo \"$a\"; done; pwd; } > '" << out
                          << ".part' && mv '" << out << ".part' '" << out << "'\n";
    chmod(helper.c_str(), 0755);
  }

 protected:
  void DoStatus(int MsgID, const std::string& Param, int StatusCode, int ErrCode) override {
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

inline std::vector<std::string> Lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}
