// A real restart: an application fetches an update of its own program and of
// a data file from nginx, hands over to the helper embedded in the engine and
// ends; the helper replaces both files once the application is gone (Windows
// refuses to replace a running program's file) and starts the new program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/Process.h"
#include "tests/engine/RestartTestSupport.h"
#include "tests/peers/NginxServer.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;

namespace {

bool HasLine(const fs::path& log, const std::string& text) {
  const auto lines = Lines(log);
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.ends_with(text + "\r"); });
}

// The new program: writes its arguments, its folder and the data file beside
// it to the file KV_START_RECORD names.
std::string NewProgram() {
#ifdef _WIN32
  return ReadFileBytes(BuiltProgram(KV_START_RECORDER));
#else
  return "#!/bin/sh\n"
         "{ for a in \"$@\"; do echo \"$a\"; done; pwd; cat \"$KV_START_SHOW\"; echo; } > "
         "\"$KV_START_RECORD.part\" "
         "&& mv \"$KV_START_RECORD.part\" \"$KV_START_RECORD\"\n";
#endif
}

TEST(RestartEndToEnd, TheHelperReplacesTheRunningApplicationsFilesAndStartsItAgain) {
  NginxServer nginx;
  ASSERT_TRUE(nginx.Ok()) << nginx.Error();
  TempDir dir;
  // A folder name outside ASCII, which must come through every step as it is.
  const fs::path app = dir.path() / PathFromUtf8("Mein Büro");
  const fs::path log = dir / "logs" / "update.log";
  fs::create_directories(app);
  fs::copy_file(BuiltProgram(KV_RESTART_TEST_APP), app / "app.exe");
  dir.Write("Mein Büro/app.bin", "old application");
  fs::permissions(app / "app.bin", fs::perms(0750));
  const fs::path marker = dir / "restarted";
  ScopedEnv record("KV_START_RECORD", Utf8Path(marker)), show("KV_START_SHOW", "app.bin");
  nginx.WriteDoc("rel/app.exe_NEW", NewProgram());
  nginx.WriteDoc("rel/app.bin_NEW", "new application");
  nginx.WriteDoc("downloads/version7/KVUpdate7.inf",
                 "[application]\nappupdate=1\nappname=app.exe\nappparam=--restarted \"by the helper\"\n"
                 "appcomps=app.exe_NEW app.bin_NEW\nsilentrestart=1\n"
                 "[files]\ncount=2\n"
                 "[file1]\nurl=" +
                     nginx.HttpsUrl("/rel/app.exe_NEW") + "\ndescr=the application\n" +
                     "[file2]\nurl=" + nginx.HttpsUrl("/rel/app.bin_NEW") + "\ndescr=its data\n");

  const ScratchUserFolders folders(dir.path());
  fs::create_directories(dir / "tmp");
  const ProgramOutcome application =
      RunAndWait({{Utf8Path(app / "app.exe"), nginx.HttpsUrl("/downloads/version7/KVUpdate7.inf"),
                   Utf8Path(nginx.CaBundle()), Utf8Path(log)},
                  Utf8Path(app),
                  Utf8Path(dir / "application.out")});
  [[maybe_unused]] const auto ended = fs::file_time_type::clock::now();
  ASSERT_TRUE(application.Succeeded()) << application.error << " " << application.exit_code << " "
                                       << ReadFileBytes(dir / "application.out") << ReadFileBytes(log);

  ASSERT_TRUE(WaitForFile(marker)) << ReadFileBytes(log);
  for (int i = 0; i < 500 && !HasLine(log, "UPD has EXE restarted"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_THAT(Lines(marker), ElementsAre("--restarted", "by the helper", Utf8Path(app), "new application"));
  EXPECT_EQ(ReadFileBytes(app / "app.exe"), NewProgram());
  EXPECT_EQ(ReadFileBytes(app / "app.bin"), "new application");
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(stat((app / "app.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  // Windows replaces no running program's file: there the new app.exe shows the
  // order (and Wine tells a parent of its child's end late).
  EXPECT_GE(fs::last_write_time(app / "app.bin"), ended) << "replaced while the application ran";
#endif
  // WUPDATE.INI told the helper where the log is, and is gone.
  EXPECT_FALSE(fs::exists(folders.Documents() / "WUPDATE.INI"));
  EXPECT_FALSE(fs::exists(folders.Documents() / "WUPDATE.LOG"));
#ifdef _WIN32
  const std::string tmp = Utf8Path(dir / "tmp") + "\\";
#else
  const std::string tmp = (dir / "tmp").string() + "/kvupdate-" + std::to_string(geteuid()) + "/";
#endif
  for (const std::string file : {"app.exe", "app.bin"}) {
    EXPECT_TRUE(HasLine(log, "[962] Found application component : " + file + "_NEW (Status:0) (Error:0)"));
    EXPECT_TRUE(HasLine(log, "[000] Upd copying file : " + tmp + file + "_NEW to " + Utf8Path(app / file)));
  }
  EXPECT_TRUE(HasLine(log, "[000] UPD v2.0.4.0 started"));
  EXPECT_TRUE(
      HasLine(log, "[000] UPD restart " + Utf8Path(app / "app.exe") + " --restarted \"by the helper\""));
  EXPECT_TRUE(HasLine(log, "[000] UPD has EXE restarted")) << ReadFileBytes(log);
}

}  // namespace
