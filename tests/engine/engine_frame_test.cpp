/*
 * Pins the starting state of an update engine and the small contracts that hold before any
 * transfer takes place. A fresh engine is compared setting by setting, then single tests touch the
 * version, the log file name, the utility reference, cancelling and the events. Nothing here
 * fetches a file, so each result comes from the constructor, a setter or a direct call. The log
 * file name is the one piece of state that reaches past its engine: constructing another engine
 * rewrites the process-wide value, so the order of construction matters.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/Log.h"
#include "engine/UpdateEngine.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

// The settings are read straight after construction, with no setter called before, so a changed
// default shows up here even when other tests set the value themselves.
TEST(EngineFrame, FreshEngineHasThePublishedDefaults) {
  TUpdateEngine e;
  EXPECT_EQ(e.Version(), "2.2.12.0");
  EXPECT_EQ(e.Agent, "TUpdateEngine");
  EXPECT_FALSE(e.ApplyPatch);
  EXPECT_EQ(e.Authenticate, waNever);
  EXPECT_TRUE(e.AutoRestart);
  EXPECT_EQ(e.CertCheck, ccEnable);
  EXPECT_EQ(e.DateFormat, "dd/mm/yyyy");
  EXPECT_EQ(e.DateSeparator, '/');
  EXPECT_FALSE(e.ExtractCAB);
  EXPECT_FALSE(e.ExistingConnection);
  EXPECT_FALSE(e.ForceUpdate);
  EXPECT_EQ(e.FTPDirectory, "");
  EXPECT_FALSE(e.FTPPassive);
  EXPECT_EQ(e.Host, "");
  EXPECT_FALSE(e.HTTPKeepAliveAuthentication);
  EXPECT_FALSE(e.KeepIntermediateFiles);
  EXPECT_EQ(e.LanguageID, "");
  EXPECT_FALSE(e.Logging);
  EXPECT_EQ(e.LogFileName(), "WUPDATE.LOG");
  EXPECT_EQ(e.Password, "");
  EXPECT_EQ(e.Port, 21);
  EXPECT_EQ(e.Proxy, "");
  EXPECT_EQ(e.ProxyUserID, "");
  EXPECT_EQ(e.ProxyPassword, "");
  EXPECT_FALSE(e.ShowDownloadProgress);
  EXPECT_EQ(e.Signature, "UpdateEngine");
  EXPECT_FALSE(e.SignatureCheck);
  EXPECT_EQ(e.TempDirectory, ".");
  EXPECT_EQ(e.TimeFormat, "hh:nn");
  EXPECT_EQ(e.TimeOut, 0);
  EXPECT_EQ(e.ReceiveTimeOut, 0);
  EXPECT_EQ(e.TimeSeparator, ':');
  EXPECT_EQ(e.UpdateType, httpUpdate);
  EXPECT_EQ(e.UpdateConnect, wucNoConnect);
  EXPECT_EQ(e.UpdateUpdate, wuuPromptOnce);
  EXPECT_EQ(e.URL, "");
  EXPECT_FALSE(e.HideURLInLogFile);
  EXPECT_EQ(e.UserID, "");
  EXPECT_FALSE(e.UseCRC32);
  EXPECT_TRUE(e.UseWinTempDir);
  EXPECT_FALSE(e.Utility);
  EXPECT_EQ(e.VersionCheck, vcUpdateOnly);
  EXPECT_EQ(e.UI, nullptr);

  EXPECT_FALSE(e.LastURLEntry.Save);
  EXPECT_EQ(e.LastURLEntry.Key, "");
  EXPECT_EQ(e.LastURLEntry.Section, "");
  EXPECT_EQ(e.LastURLEntry.RegRoot, lurLOCALUSER);
  EXPECT_FALSE(e.PostUpdateInfo.Enabled);
  EXPECT_EQ(e.PostUpdateInfo.PostResult(), "");

  // The run state starts closed and empty.
  EXPECT_FALSE(e.HintConnect());
  EXPECT_EQ(e.ControlFileName(), "");
  EXPECT_FALSE(e.AppSilentRestart());
  EXPECT_FALSE(e.Cancelled());
  EXPECT_FALSE(e.InProgress());
  EXPECT_TRUE(e.UACEnabled());
  EXPECT_EQ(e.NewVersionInfo(), "");
  EXPECT_EQ(e.CurVersionInfo(), "");
  EXPECT_EQ(e.UpdateDescription(), "");
}

// The numeric values are pinned, not just the names, so inserting or reordering an enumerator
// fails here. Checking a late member covers those before it: wucNone at 5 leaves exactly five
// values from 0 to 4 ahead of it.
TEST(EngineFrame, EnumerationsCountFromZeroInTheirOrder) {
  EXPECT_EQ(int(waAlways), 0);
  EXPECT_EQ(int(waNever), 2);
  EXPECT_EQ(int(ccDisable), 1);
  EXPECT_EQ(int(ftpUpdate), 0);
  EXPECT_EQ(int(fileUpdate), 2);
  EXPECT_EQ(int(wucConnectSilentHangup), 4);
  EXPECT_EQ(int(wucNone), 5);
  EXPECT_EQ(int(wuuSilent), 2);
  EXPECT_EQ(int(vcAlways), 1);
  EXPECT_EQ(int(lurLOCALMACHINE), 1);
  // A default-constructed version record holds -1 in both halves, which keeps it apart from a
  // version whose halves are both zero.
  tfvi unknown;
  EXPECT_EQ(unknown.versionms, -1);
  EXPECT_EQ(unknown.versionls, -1);
}

// The setter accepts the text and drops it: calling it is no error, and the getter still returns
// the built-in version.
TEST(EngineFrame, VersionCannotBeAssigned) {
  TUpdateEngine e;
  e.SetVersion("9.9.9.9");
  EXPECT_EQ(e.Version(), "2.2.12.0");
}

TEST(EngineFrame, LogFileNameIsOneValueForTheProcess) {
  TUpdateEngine first;
  TUpdateEngine second;
  // Setting the name through one engine writes both that engine's own copy and the process-wide
  // value.
  first.SetLogFileName("logs/shared.log");
  EXPECT_EQ(ProcessLogFileName(), "logs/shared.log");
  EXPECT_EQ(first.LogFileName(), "logs/shared.log");
  // A new engine sets the default again, for everyone.
  TUpdateEngine third;
  EXPECT_EQ(ProcessLogFileName(), "WUPDATE.LOG");
  EXPECT_EQ(first.LogFileName(), "logs/shared.log");  // the instance keeps what it was given
}

TEST(EngineFrame, UtilityReferenceEmptiesWhenTheUtilityGoes) {
  TUpdateEngine e;
  // The engine does not own the utility. The test destroys it while the engine still refers to it,
  // and the reference must then read as empty instead of dangling.
  auto utility = std::make_unique<TUpdateUtility>();
  utility->StatusCaption = "Patching";
  e.Utility = utility.get();
  ASSERT_TRUE(e.Utility);
  EXPECT_EQ(e.Utility->StatusCaption, "Patching");
  utility.reset();
  EXPECT_FALSE(e.Utility);
  EXPECT_EQ(e.Utility.get(), nullptr);
  // Assigning null to a reference that has already emptied itself is allowed and leaves it empty.
  e.Utility = nullptr;
  EXPECT_FALSE(e.Utility);
}

TEST(EngineFrame, CancelOnlySetsTheFlag) {
  TUpdateEngine e;
  int reports = 0;
  // The status handler counts reports, so a cancel that also announced itself would make the count
  // 1.
  e.OnStatus = [&](TUpdateEngine&, const std::string&, int, int) { ++reports; };
  e.Cancel();
  EXPECT_TRUE(e.Cancelled());
  EXPECT_EQ(reports, 0);
}

TEST(EngineFrame, NotificationsReachTheirEventsWithTheSender) {
  TTestEngine e;
  TUpdateEngine* sender = nullptr;
  std::string downloaded;
  e.OnFileDownloaded = [&](TUpdateEngine& s, const std::string& name) {
    sender = &s;
    downloaded = name;
  };
  // The parameter text is passed by reference, so a handler may extend it, as here, or replace it
  // outright, as the next one does.
  e.OnSetAppParamBefore = [](TUpdateEngine&, std::string& p) { p += " -before"; };
  e.OnSetAppParamAfter = [](TUpdateEngine&, std::string& p) { p = "after"; };

  e.CustomProcess("/tmp/a.zip");
  EXPECT_EQ(sender, &e);
  EXPECT_EQ(downloaded, "/tmp/a.zip");
  std::string before = "x", after = "y";
  e.DoSetAppParamBefore(before);
  e.DoSetAppParamAfter(after);
  EXPECT_EQ(before, "x -before");
  EXPECT_EQ(after, "after");

  // Unassigned events are simply not raised.
  TTestEngine quiet;
  std::string unchanged = "same";
  quiet.CustomProcess("/tmp/a.zip");
  quiet.DoSetAppParamBefore(unchanged);
  EXPECT_EQ(unchanged, "same");
}

}  // namespace
