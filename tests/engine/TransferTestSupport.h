#pragma once
// An engine for transfer and connection tests: every status report and every
// event of a transfer is recorded in order, with a temporary folder and a log
// file of its own.
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/UpdateEngine.h"
#include "tests/engine/RecordedReport.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ScriptedEngineUI.h"
#include "tests/support/TempDir.h"

struct Progress {
  std::string file;
  int pos = 0, size = 0;
  bool operator==(const Progress&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Progress& p) {
  return out << "(" << p.file << " " << p.pos << "/" << p.size << ")";
}

class TRecordingEngine : public TUpdateEngine {
 public:
  TRecordingEngine() {
    UI = &ui;
    OnFileProgress = [this](TUpdateEngine&, const std::string& file, int pos, int size) {
      progress.push_back({file, pos, size});
      if (on_progress) on_progress(pos);
    };
    OnFileDownloaded = [this](TUpdateEngine&, const std::string& file) { downloaded.push_back(file); };
    OnProgressCancel = [this](TUpdateEngine&, bool&) { ++cancel_checks; };
  }

  std::vector<int> ReportIds() const {
    std::vector<int> ids;
    for (const TReport& r : reports) ids.push_back(r.id);
    return ids;
  }
  const TReport* Find(int id) const {
    for (const TReport& r : reports)
      if (r.id == id) return &r;
    return nullptr;
  }
  int Count(const std::string& step) const {
    int n = 0;
    for (const auto& s : ui.Steps()) n += s == step;
    return n;
  }
  void SetControlFileName(const std::string& path) { FControlFileName = path; }
  bool Dialed() const { return FDialed; }
  bool HaveSession() const { return FHint != nullptr; }

  TScriptedEngineUI ui;
  std::vector<TReport> reports;
  std::vector<Progress> progress;
  std::vector<std::string> downloaded;
  int cancel_checks = 0;
  std::function<void(int)> on_progress;

 protected:
  void DoStatus(TStatusMessage MsgID, const std::string& Param, TStatusKind StatusCode,
                int ErrCode) override {
    reports.push_back({MsgID, Param, StatusCode, ErrCode});
    TUpdateEngine::DoStatus(MsgID, Param, StatusCode, ErrCode);
  }
};

// A folder for one test: "tmp" is the engine's temporary folder, "out" the
// download folder, "wupdate.log" the log, and "systmp" stands for the system's
// temporary folder, so that the private one (where cut-off downloads are kept)
// is the test's own.
class TransferFolders {
 public:
  TransferFolders()
      : system_temp_("TMPDIR", (dir / "systmp").string()),
        system_temp_windows_("TMP", (dir / "systmp").string()) {
    std::filesystem::create_directories(dir / "systmp");
    std::filesystem::create_directories(Temp());
    std::filesystem::create_directories(Out());
  }
  std::filesystem::path Temp() const { return dir / "tmp"; }
  std::filesystem::path Out() const { return dir / "out"; }
  std::string OutFolder() const { return (Out() / "").string(); }
  std::filesystem::path Log() const { return dir / "wupdate.log"; }
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Temp()))
      names.push_back(e.path().filename().string());
    return names;
  }
  void Configure(TUpdateEngine& engine) const {
    engine.UseWinTempDir = false;
    engine.TempDirectory = Temp().string();
    engine.SetLogFileName(Log().string());
  }

  TempDir dir;

 private:
  ScopedEnv system_temp_;
  ScopedEnv system_temp_windows_;  // the first place Windows looks
};

inline std::string PatternBytes(size_t n, unsigned seed = 7) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * seed + i / 4096) % 256);
  return s;
}
