#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "engine/UpdateEngine.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/RecordedReport.h"
#include "tests/peers/SharedPeers.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

// The engine with its reports recorded and its run state in reach.
class TRecordingEngine : public TUpdateEngine {
 public:
  std::vector<TReport> reports;
  std::vector<int> ReportIds() const {
    std::vector<int> ids;
    for (const auto& r : reports) ids.push_back(r.id);
    return ids;
  }
  // The reports of this number, in order.
  std::vector<TReport> Reports(int id) const {
    std::vector<TReport> found;
    for (const auto& r : reports)
      if (r.id == id) found.push_back(r);
    return found;
  }

  bool AppClose() const { return FAppClose; }
  bool AppCompsIncluded() const { return FAppCompsIncluded; }
  void OpenProgressWindow() { FProgressForm = UserInterface().CreateProgressWindow(); }
  const std::string& AppName() const { return FAppName; }
  const std::string& AppParam() const { return FAppParam; }
  const std::string& AppComps() const { return FAppComps; }
  bool SaveUpdate() const { return FSaveUpdate; }
  const std::string& LocalFileDateCheck() const { return FLocalFileDateCheck; }
  using TUpdateEngine::IsNewVersion;

 protected:
  void DoStatus(TStatusMessage MsgID, const std::string& Param, TStatusKind StatusCode,
                int ErrCode) override {
    reports.push_back({MsgID, Param, StatusCode, ErrCode});
    TUpdateEngine::DoStatus(MsgID, Param, StatusCode, ErrCode);
  }
};

// Control files served by nginx on 127.0.0.1 and fetched by the engine the
// way an update run fetches them. One server for all tests of a program.
class ServedControlFile : public TestWithNginx {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TestWithNginx::SetUp());
    Configure(engine);
  }

  // Downloads into this test's folder, over a session of its own, from the server's address.
  void Configure(TUpdateEngine& e) {
    e.UseWinTempDir = false;
    e.TempDirectory = (dir / "tmp").string();
    std::filesystem::create_directories(dir / "tmp");
    // Opens the session whether or not this machine counts as online.
    e.UpdateConnect = wucConnectSilent;
    e.CABundle = nginx_->CaBundle().string();
    e.URL = nginx_->HttpsUrl("/downloads/version7/KVUpdate7.inf");
    ASSERT_EQ(e.StartConnection(), crConnected);
  }

  // Serves `text` at the engine's URL and has the engine fetch it with GetControlFile.
  int Fetch(std::string_view text) { return Fetch(engine, text); }
  int Fetch(TRecordingEngine& e, std::string_view text) {
    nginx_->WriteDoc("downloads/version7/KVUpdate7.inf", text);
    e.reports.clear();
    return e.GetControlFile();
  }

  TempDir dir;
  TRecordingEngine engine;
};

// A day number from calendar parts, written out so that tests do not lean on the code under test.
inline double DayNumber(int year, int month, int day, int hour = 0, int minute = 0) {
  using namespace std::chrono;
  const sys_days date{std::chrono::year(year) / month / day};
  return 25569.0 + double(date.time_since_epoch().count()) + (hour * 60 + minute) / 1440.0;
}

// Gives a file a last-write time of that local date and time.
inline void SetLocalWriteTime(const std::filesystem::path& file, int year, int month, int day, int hour = 0,
                              int minute = 0, int second = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900, tm.tm_mon = month - 1, tm.tm_mday = day;
  tm.tm_hour = hour, tm.tm_min = minute, tm.tm_sec = second, tm.tm_isdst = -1;
  std::error_code failed;
  std::filesystem::last_write_time(
      file, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(mktime(&tm))), failed);
  ASSERT_FALSE(failed) << file << ": " << failed.message();
}
