// The helper's part in one release or the other: it completes an update that
// was handed over whole, and puts the previous release back when its own copy
// fails or when the updater was cut off before it handed over.
#include <gmock/gmock.h>

#include "engine/HealthNote.h"
#include "engine/InstalledManifest.h"
#include "engine/ReleaseBackup.h"
#include "engine/UnfinishedUpdate.h"
#include "platform/AtomicFile.h"
#include "tests/restart_helper/HelperTestSupport.h"

using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::StartsWith;

namespace {

class HelperReleaseRun : public HelperRun {
 protected:
  // What the updater leaves for the helper: lib.dll placed with its old file
  // kept, the manifest to write once the helper's copy is done, tool.exe_NEW.
  void HandOver(bool cut_off) {
    dir.Write("app/tool.exe", "old tool");
    dir.Write("app/lib.dll", "old lib");
    dir.Write("src/tool.exe_NEW", "new tool");
    fs::create_directories(data);
    TReleaseBackup backup(data_);
    backup.Begin("run-7", (data / kInstalledManifestName).string(), "Korvel Tools 7.0");
    backup.Keep({{app_ + "lib.dll", ""}});
    WriteFileAtomically(app / "lib.dll", "new lib");
    WriteFileAtomically(backup.PendingManifestPath(),
                        FormatManifest({"run-7", "21/12/2024 09:00:00", "Korvel Tools 7.1", {}}));
    if (cut_off)
      MarkUpdateUnfinished(src_, "https://example.invalid/KVUpdate7.inf", data_);
    else
      MarkUpdateHandedOver(src_, "https://example.invalid/KVUpdate7.inf", data_);
  }

  const fs::path data = dir / "data";
  const std::string data_ = data.string() + "/";
};

TEST_F(HelperReleaseRun, CompletesAnUpdateHandedOverOrPutsThePreviousReleaseBack) {
  struct Case {
    const char* what;
    bool cut_off;            // the updater was killed before it handed over
    bool copy_fails;         // the copy's target is a folder
    const char *tool, *lib;  // afterwards
    bool manifest;
    const char* line;  // in the log, logging or not
  } cases[] = {
      {"handed over, the copy succeeds", false, false, "new tool", "new lib", true, "UPD has EXE restarted"},
      {"handed over, the copy fails", false, true, nullptr, "old lib", false,
       "UPD the update failed; Korvel Tools 7.0 was kept"},
      {"the updater was cut off", true, false, "old tool", "old lib", false,
       "UPD the update failed; Korvel Tools 7.0 was kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& folder : {app, src, data, docs})
      fs::remove_all(folder), fs::create_directories(folder);
    HandOver(c.cut_off);
    if (c.copy_fails) fs::remove(app / "tool.exe"), fs::create_directories(app / "tool.exe");
    const fs::path program = WriteMarkerProgram(dir / "prog", dir / "started");
    fs::remove(dir / "started");
    Run({"0", "X", program.string(), " ", src_, "tool.exe_NEW"});

    if (c.tool) {
      EXPECT_EQ(ReadFileBytes(app / "tool.exe"), c.tool);
    }
    EXPECT_EQ(ReadFileBytes(app / "lib.dll"), c.lib);
    EXPECT_EQ(fs::exists(data / kInstalledManifestName), c.manifest);
    if (c.manifest) {
      EXPECT_EQ(ReadManifest((data / kInstalledManifestName).string())->run, "run-7");
    }
    EXPECT_FALSE(fs::exists(app / kBackupFolderName));
    EXPECT_FALSE(fs::exists(data / kBackupFolderName));
    // Only a whole release ends the mark; otherwise the next check takes the release again.
    EXPECT_EQ(UpdateIsUnfinished(src_, "https://example.invalid/KVUpdate7.inf"), !c.manifest);
    EXPECT_THAT(LogTexts(), Contains(c.line));
    EXPECT_TRUE(WaitForFile(dir / "started"));  // the application starts either way
  }
}

// The updated application is the restarted program: a release whose program
// crashes at its start goes back to the one before, which is started instead.
TEST_F(HelperReleaseRun, TheRestartedApplicationIsWatchedAndPutBackWhenItCannotRun) {
  const std::string marker = (dir / "started").string();
  // Whole or not there: the test looks for the marker while the program writes it.
  const auto says = [&](const char* text) {
    return std::string("echo ") + text + " >'" + marker + ".part' && mv '" + marker + ".part' '" + marker +
           "'\n";
  };
  const std::string old_tool = "#!/bin/sh\n" + says("old");  // as WriteScript writes it
  struct Case {
    const char* what;
    std::string new_tool;
    const char* health_check;  // WUPDATE.INI's HEALTHCHECK; null: none there
    bool kept;                 // the update stays
    const char* started;       // what the marker says at the end
  } cases[] = {
      {"crashes twice", "#!/bin/sh\nkill -SEGV $$\n", nullptr, false, "old"},
      {"crashes once, then runs",
       "#!/bin/sh\nif [ ! -e '" + marker + ".once' ]; then : >'" + marker + ".once'; kill -SEGV $$; fi\n" +
           says("new"),
       "30", true, "new"},
      {"cannot be started", "not a program\n", nullptr, false, "old"},
      {"exits with a failure of its own", "#!/bin/sh\n" + says("new") + "exit 3\n", nullptr, true, "new"},
      {"not watched", "#!/bin/sh\nkill -SEGV $$\n", "0", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& folder : {app, src, data, docs})
      fs::remove_all(folder), fs::create_directories(folder);
    fs::remove(marker);
    fs::remove(marker + ".once");
    HandOver(false);
    WriteScript(app / "tool.exe", old_tool.substr(std::string("#!/bin/sh\n").size()));
    dir.Write("src/tool.exe_NEW", c.new_tool);
    if (c.health_check)
      dir.Write("home/Documents/WUPDATE.INI", std::string("[CONFIG]\nHEALTHCHECK=") + c.health_check + "\n");
    Run({"0", "X", (app / "tool.exe").string(), " ", src_, "tool.exe_NEW"});

    EXPECT_EQ(ReadFileBytes(app / "tool.exe"), c.kept ? c.new_tool : old_tool);
    EXPECT_EQ(ReadFileBytes(app / "lib.dll"), c.kept ? "new lib" : "old lib");
    EXPECT_EQ(fs::exists(data / kInstalledManifestName), c.kept);
    if (c.started) {
      ASSERT_TRUE(WaitForFile(marker));
      EXPECT_EQ(ReadFileBytes(marker), std::string(c.started) + "\n");
    }
    if (!c.kept) {
      EXPECT_THAT(LogTexts(),
                  Contains(StartsWith("UPD the updated application failed its health check: it ")));
      const auto note = ReadHealthNote(data_);
      ASSERT_TRUE(note);
      EXPECT_THAT(*note, EndsWith("; Korvel Tools 7.0 was put back"));
    } else {
      EXPECT_FALSE(ReadHealthNote(data_));
    }
  }
}

}  // namespace
