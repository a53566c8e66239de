#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/ServedControlFile.h"
#include "tests/engine/StandInProgram.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ScriptedEngineUI.h"

// The engine with its text dialogs, the post and the patcher in reach, and the
// run state that the update run sets before the actions after the downloads.
class TActionsEngine : public TRecordingEngine {
 public:
  using TUpdateEngine::ShowEULA;
  using TUpdateEngine::ShowWhatsNew;
  int posts = 0;
  int patchers_extracted = 0;
  void SetDownloadsArrived(bool arrived) { FDownloadsArrived = arrived; }
  void SetNewVersionDate(TDateTime date) { FNewVersionDate = date; }
  void SetAppClose(bool close) { FAppClose = close; }

 protected:
  void PostUpdateReport() override { ++posts; }
  void ExtractPatcher() override { ++patchers_extracted; }
};

// A release's control file and texts served by nginx, read by an engine with
// the scripted UI. The private temporary folder, the PATH (a scratch folder
// first) and the settings folder are this test's own.
class ServedRelease : public ServedControlFile {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::create_directories(dir / "systmp");
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "work");
    tmpdir_ = std::make_unique<ScopedSystemTemp>(dir / "systmp");
#ifdef _WIN32
    path_ = std::make_unique<ScopedEnv>(
        "PATH", (dir / "bin").string() + ";" + std::getenv("SystemRoot") + "\\system32");
#else
    path_ = std::make_unique<ScopedEnv>("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
#endif
    config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (dir / "config").string());
    cwd_ = std::make_unique<ScopedCurrentDir>(dir / "work");
    ServedControlFile::SetUp();
    Configure(release);
    release.UI = &ui;
    release.OnStatus = [this](TUpdateEngine&, const std::string&, int, int) {
      trace.push_back(std::to_string(release.reports.back().id));
    };
  }

  // Serves the control file and has the engine fetch it.
  void Read(const std::string& control) {
    ASSERT_EQ(Fetch(release, control), 0);
    release.reports.clear();
    trace.clear();
    ui.ClearCalls();
  }

  std::string Url(const std::string& name) const { return nginx_->HttpsUrl("/rel/" + name); }
  void Serve(const std::string& name, std::string_view bytes) const {
    nginx_->WriteDoc("rel/" + name, bytes);
  }

  // A program that records how it was started (tests/engine/StandInProgram.h).
  std::filesystem::path RecordingProgram(const std::string& relative) const {
    return ::RecordingProgram(dir, relative);
  }

  TActionsEngine release;
  TScriptedEngineUI ui;
  std::vector<std::string> trace;  // reports (by number) and events, in order

 private:
  std::unique_ptr<ScopedSystemTemp> tmpdir_;
  std::unique_ptr<ScopedEnv> path_, config_;
  std::unique_ptr<ScopedCurrentDir> cwd_;
};
