// GetFileUpdates against nginx: releases of a control file and its files,
// fetched and placed the way an update run does it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/TransferLastError.h"
#include "engine/cabinet/SzddEncoder.h"
#include "platform/PathRoutines.h"
#include "tests/engine/ServedControlFile.h"
#include "tests/engine/StandInProgram.h"
#include "tests/support/FolderListing.h"
#include "tests/support/HostPath.h"
#include "tests/support/ScriptedEngineUI.h"
#include "tests/support/Subprocess.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Every path below `folder` but the system's temporary folder (downloads come
// and go there), relative to it.
std::vector<std::string> Tree(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = Utf8Path(fs::relative(e.path(), folder));
    if (!name.starts_with("systmp")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// One file of a release: where it is served, and the keys of its section.
struct ServedFile {
  // Used both as the document's name on the server and as the last part of the url in its section.
  std::string name;
  std::string bytes;
  // Copied unchanged to the end of the file's section, so each key needs its own line end. The
  // text "#missing" together with empty bytes keeps the file off the server, which makes its
  // download fail.
  std::string keys;  // e.g. "targetdir=...\ncompressed=1\n"
};

// Runs the engine with a scripted user interface, and with the system's temporary folder and the
// current folder both moved below the test's own directory. Files that the engine places by a bare
// name thus land in "app".
class FileUpdates : public ServedControlFile {
 protected:
  void SetUp() override {
    // Both folders have to exist before the two scope objects below switch to them.
    fs::create_directories(dir / "systmp");
    fs::create_directories(dir / "app");
    tmpdir_ = std::make_unique<ScopedSystemTemp>(dir / "systmp");
    cwd_ = std::make_unique<ScopedCurrentDir>(dir / "app");
    // The base class is set up after the redirection, so temporary files it makes while doing so
    // already go below the test's directory.
    ServedControlFile::SetUp();
    engine.UI = &ui;
    engine.UseWinTempDir = true;
    // The silent mode asks nothing, so a test needs no scripted answers unless it chooses another
    // mode.
    engine.UpdateUpdate = wuuSilent;
    engine.SetLogFileName((dir / "WUPDATE.LOG").string());
    engine.OnFileDownloaded = [this](TUpdateEngine&, const std::string& f) { downloaded.push_back(f); };
  }

  // The private temporary folder, with its trailing '/'.
  std::string Tmp() const { return engine.WinTempDir(); }
  std::string Url(const std::string& name) const { return nginx_->HttpsUrl("/rel/" + name); }

  // Serves the files and a control file naming them, has the engine read it
  // and fetches the files; the result of GetFileUpdates.
  int Update(const std::vector<ServedFile>& files, const std::string& application = "") {
    std::string control =
        "[application]\n" + application + "[files]\ncount=" + std::to_string(files.size()) + "\n";
    for (size_t i = 0; i < files.size(); ++i) {
      const ServedFile& f = files[i];
      // An empty document without the marker is still written and served as a file of no bytes;
      // only empty bytes and the marker together leave it out.
      if (!f.bytes.empty() || f.keys.find("#missing") == std::string::npos)
        nginx_->WriteDoc("rel/" + f.name, f.bytes);
      control += "[file" + std::to_string(i + 1) + "]\nurl=" + Url(f.name) + "\ndescr=file " + f.name + "\n" +
                 f.keys;
    }
    // Fetching and reading come first because GetFileUpdates works on the list they build.
    // ProcessFileDetails is left out, so files are fetched whatever is installed and the tests see
    // the download and the placing alone.
    EXPECT_EQ(Fetch(control), 0);
    EXPECT_EQ(engine.GetFileDetails(), int(files.size()));
    // Reports, names and window calls of the preparation are dropped, so what a test reads
    // afterwards belongs to GetFileUpdates. The same holds for a second Update in one test.
    engine.reports.clear();
    downloaded.clear();
    ui.ClearCalls();
    return engine.GetFileUpdates();
  }

  std::vector<std::string> Questions() const {
    std::vector<std::string> texts;
    for (const auto& c : ui.Calls())
      if (c.step == "AskYesNo") texts.push_back(c.args.at(0));
    return texts;
  }

  TScriptedEngineUI ui;
  std::vector<std::string> downloaded;
  // These two members go before the inherited directory does, the current folder first, so the
  // process has left the directory by the time it is removed.
  std::unique_ptr<ScopedSystemTemp> tmpdir_;
  std::unique_ptr<ScopedCurrentDir> cwd_;
};

TEST_F(FileUpdates, PromptModes) {
  const std::vector<ServedFile> two = {{"a.bin", "A", ""}, {"b.bin", "B", ""}};
  engine.UpdateUpdate = wuuPromptOnce;
  ui.Script("AskYesNo", false);
  // Declining is not a failure: the result is 0 and nothing is downloaded.
  EXPECT_EQ(Update(two), 0);
  EXPECT_THAT(Questions(), ElementsAre("Download update files ?"));
  EXPECT_THAT(downloaded, IsEmpty());

  ui.Script("AskYesNo", true);
  EXPECT_EQ(Update(two), 0);
  EXPECT_THAT(Questions(), ElementsAre("Download update files ?"));
  EXPECT_THAT(downloaded, ElementsAre(Tmp() + "a.bin", Tmp() + "b.bin"));

  engine.UpdateUpdate = wuuPromptAll;
  // The answers are used up in order, one for each file, so b.bin is refused and the files on
  // either side of it are still fetched.
  for (bool answer : {true, false, true}) ui.Script("AskYesNo", answer);
  EXPECT_EQ(Update({{"a.bin", "A", ""}, {"b.bin", "B", ""}, {"c.bin", "C", ""}}), 0);
  EXPECT_THAT(Questions(), ElementsAre("Download update file : a.bin", "Download update file : b.bin",
                                       "Download update file : c.bin"));
  EXPECT_THAT(downloaded, ElementsAre(Tmp() + "a.bin", Tmp() + "c.bin"));
  // ActiveItem counts from zero and is left on the third file, the last one handled.
  EXPECT_EQ(engine.FileList().ActiveItem, 2);
}

TEST_F(FileUpdates, TheProgressWindowIsShownAroundEachDownload) {
  // The window must be open before the run; its opening calls are then cleared so that they do not
  // mix with those of the downloads.
  engine.OpenProgressWindow();
  ui.ClearCalls();
  EXPECT_EQ(Update({{"a.bin", "A", ""}, {"gone.bin", "", "#missing\n"}}), -1);
  std::vector<std::string> shown;
  for (const std::string& step : ui.Steps())
    if (step == "Progress.Show" || step == "Progress.Hide") shown.push_back(step);
  // Two full pairs: the window is hidden again after the failed download as well as after the
  // successful one.
  EXPECT_THAT(shown, ElementsAre("Progress.Show", "Progress.Hide", "Progress.Show", "Progress.Hide"));
}

TEST_F(FileUpdates, AFailedDownloadIsReportedAndTheOthersAreStillFetched) {
  const std::string app = "appupdate=1\nappname=" + (dir / "app" / "Korvel7.exe").string() + "\n";
  EXPECT_EQ(Update({{"gone.bin", "", "#missing\n"}, {"b.bin", "B", ""}}, app), -1);
  // The report names the full address that failed. The run goes on to b.bin, yet the overall
  // result stays -1.
  EXPECT_EQ(engine.Reports(946), std::vector<TReport>{TReport({946, Url("gone.bin"), 2, 9})});
  EXPECT_THAT(downloaded, ElementsAre(Tmp() + "b.bin"));
  // The control file asks for an application update, but after a failed download the engine does
  // not ask for the application to close.
  EXPECT_FALSE(engine.AppClose());
}

TEST_F(FileUpdates, BeforeFileDownloadMayChangeTheAddressButNotTheName) {
  nginx_->WriteDoc("rel/other.bin", "other");
  std::vector<std::string> seen;
  engine.OnBeforeFileDownload = [&](TUpdateEngine&, int idx, const std::string& descr, std::string& url) {
    seen.push_back(std::to_string(idx) + " " + descr);
    // The index handed to the handler counts from 1, so this changes the second file.
    if (idx == 2) url = Url("other.bin");
  };
  const std::string target = (dir / "target").string();
  EXPECT_EQ(
      Update({{"a.bin", "A", "targetdir=" + target + "\n"}, {"b.bin", "B", "targetdir=" + target + "\n"}}),
      0);
  EXPECT_THAT(seen, ElementsAre("1 file a.bin", "2 file b.bin"));
  // Fetched under the new name; the move looks for the old one and finds nothing.
  EXPECT_THAT(downloaded, ElementsAre(Tmp() + "a.bin", Tmp() + "other.bin"));
  // Only a.bin arrives. The second download stays in the temporary folder as other.bin, because
  // the move still looks for b.bin there, and the run nevertheless returns 0.
  EXPECT_THAT(SortedNames(target), ElementsAre("a.bin"));
  EXPECT_EQ(ReadFileBytes(Tmp() + "other.bin"), "other");
}

TEST_F(FileUpdates, DownloadFolderAndTargetFolder) {
  const fs::path target = dir / "target";
  fs::create_directories(target);
  dir.Write("target/tool.dll", "old");
#ifndef _WIN32
  chmod((target / "tool.dll").c_str(), 0755);
#endif
  // Through the temporary folder into the target, replacing the old file and keeping its bits.
  EXPECT_EQ(Update({{"tool.dll", "new", "targetdir=" + target.string() + "\n"}}), 0);
  EXPECT_THAT(downloaded, ElementsAre(Tmp() + "tool.dll"));
  EXPECT_EQ(ReadFileBytes(target / "tool.dll"), "new");
#ifndef _WIN32
  EXPECT_EQ(ModeBits(target / "tool.dll"), 0755u);
#endif
  EXPECT_FALSE(fs::exists(Tmp() + "tool.dll"));
  // Created level by level, private when below the temporary folder.
  EXPECT_EQ(Update({{"pkg.zip", "zip", "targetdir={TMP}\\Korvl\\sub\n"}}), 0);
  EXPECT_EQ(ReadFileBytes(Tmp() + "Korvl/sub/pkg.zip"), "zip");
#ifndef _WIN32
  EXPECT_EQ(ModeBits(Tmp() + "Korvl"), 0700u);
#endif
  // No target folder: the file stays in the temporary folder.
  EXPECT_EQ(Update({{"loose.bin", "L", ""}}), 0);
  EXPECT_EQ(ReadFileBytes(Tmp() + "loose.bin"), "L");
  // Straight into the target folder, or, without one, into the current folder.
  engine.UseWinTempDir = false;
  EXPECT_EQ(Update({{"direct.bin", "D", "targetdir=" + target.string() + "\n"}, {"here.bin", "H", ""}}), 0);
  EXPECT_THAT(downloaded, ElementsAre(WithTrailingDelimiter(target.string()) + "direct.bin", "here.bin"));
  EXPECT_EQ(ReadFileBytes(dir / "app" / "here.bin"), "H");
}

TEST_F(FileUpdates, ATargetThatIsTheDownloadFolderWrittenOtherwiseKeepsTheFile) {
  // Each spelling leads back to the download folder, so source and destination are the same file.
  // A move that cleared the destination first would destroy the download.
  std::vector<std::string> targets = {Tmp() + "./", Tmp() + "Korvl/../"};
#ifdef _WIN32
  // Names differ in their letters' case and their delimiters there, not the folder.
  std::string upper = Tmp(), slashes = Tmp();
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  for (char& c : slashes)
    if (c == '\\') c = '/';
  targets.insert(targets.end(), {upper, slashes});
#else
  // A link has a different path text altogether, so comparing cleaned-up names would not be enough
  // to recognise the folder.
  fs::create_directory_symlink(Tmp(), dir / "tmplink");
  targets.push_back((dir / "tmplink").string() + "/");
#endif
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    // The spelling with "Korvl/../" resolves on Linux only while that folder exists.
    fs::create_directories(Tmp() + "Korvl");
    EXPECT_EQ(Update({{"same.bin", "S", "targetdir=" + target + "\n"}}), 0);
    EXPECT_EQ(ReadFileBytes(Tmp() + "same.bin"), "S");
    // 973 is the report of a failed move; its absence shows that the file was not kept by a move
    // going wrong.
    EXPECT_THAT(engine.Reports(973), IsEmpty());
  }
}

TEST_F(FileUpdates, ApplicationComponentsStayInTheDownloadFolder) {
  const std::string target = (dir / "target").string();
  // The name matches the second entry of appcomps although the case differs. Being on that list
  // overrides both other keys: the file is neither expanded nor moved to its target folder.
  EXPECT_EQ(Update({{"App.exe_new", "new app", "targetdir=" + target + "\ncompressed=1\n"}},
                   "appcomps=tool.dll_NEW app.exe_new\n"),
            0);
  EXPECT_EQ(engine.Reports(962), std::vector<TReport>{TReport({962, "App.exe_new", 0, 0})});
  EXPECT_TRUE(engine.AppCompsIncluded());
  EXPECT_EQ(ReadFileBytes(Tmp() + "App.exe_new"), "new app");
  EXPECT_THAT(SortedNames(target), IsEmpty());
}

TEST_F(FileUpdates, Cabinets) {
  ASSERT_TRUE(HaveProgram("gcab"));
  dir.Write("cabsrc/readme.txt", "from the cabinet");
  dir.Write("cabsrc/docs/guide.txt", "guide");
  // Builds a cabinet from the two files and returns its bytes. The command runs inside cabsrc so
  // that the names are stored relative to it, including the docs folder that extraction has to
  // recreate.
  auto cabinet = [&](const std::vector<std::string>& flags) {
    std::vector<std::string> argv{"gcab"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.insert(argv.end(), {"-c", (dir / "made.cab").string(), "readme.txt", "docs/guide.txt"});
    auto made = RunCommand(argv, (dir / "cabsrc").string());
    EXPECT_EQ(made.exit_code, 0) << made.output;
    return ReadFileBytes(dir / "made.cab");
  };
  const std::string target = (dir / "target").string();
  engine.ExtractCAB = true;
  // Two ways of packing, without and with gcab's -z option, have to extract alike. The extension
  // is in capitals, so it must be recognised without regard to case.
  for (const auto& flags : {std::vector<std::string>{}, std::vector<std::string>{"-z"}}) {
    // Clears the target between rounds, so files left by the first cabinet cannot make the second
    // one pass.
    fs::remove_all(target);
    EXPECT_EQ(Update({{"pack.CAB", cabinet(flags), "targetdir=" + target + "\ncompressed=1\n"}}), 0);
    EXPECT_EQ(ReadFileBytes(target + "/readme.txt"), "from the cabinet");
    EXPECT_EQ(ReadFileBytes(target + "/docs/guide.txt"), "guide");
    EXPECT_FALSE(fs::exists(Tmp() + "pack.CAB"));
  }
  // Not extracted, and not moved either. (Another name: on Windows "pack.cab"
  // would be the served "pack.CAB", which the server's system tells apart.)
  engine.ExtractCAB = false;
  fs::remove_all(target);
  EXPECT_EQ(Update({{"kept.cab", cabinet({}), "targetdir=" + target + "\ncompressed=1\n"}}), 0);
  EXPECT_TRUE(fs::exists(Tmp() + "kept.cab"));
  EXPECT_FALSE(fs::exists(target + "/kept.cab"));
  // Named like one, but none: reported and kept.
  engine.ExtractCAB = true;
  EXPECT_EQ(Update({{"fake.cab", "no cabinet", "targetdir=" + target + "\ncompressed=1\n"}}), 0);
  // A cabinet that cannot be opened is reported with its path, but the run still returns 0 and the
  // download is left untouched.
  EXPECT_EQ(engine.Reports(947), std::vector<TReport>{TReport({947, Tmp() + "fake.cab", 8, 0})});
  EXPECT_EQ(ReadFileBytes(Tmp() + "fake.cab"), "no cabinet");
}

TEST_F(FileUpdates, CompressedFilesAreExpandedInTheCurrentFolder) {
  ASSERT_TRUE(HaveProgram("mscompress"));
  // The long run of one letter gives the compressor something to shorten, and the text around it
  // shows that the expansion begins and ends in the right place.
  const std::string data = "the expanded program\n" + std::string(500, 'k') + "end\n";
  dir.Write("mstool.exe", data);
  ASSERT_EQ(RunCommand({"mscompress", (dir / "mstool.exe").string()}).exit_code, 0);
  const std::string by_mscompress = ReadFileBytes(dir / "mstool.exe_");  // its own naming
  ASSERT_FALSE(by_mscompress.empty());
  engine.ExtractCAB = true;
  // Two ways of naming are covered. "mstool.exe_" just loses its underscore, while "ours.dl_" gets
  // its last letter from the 'l' stored in the compressed file and becomes "ours.dll".
  EXPECT_EQ(Update({{"mstool.exe_", by_mscompress, "compressed=1\n"},
                    {"ours.dl_", *CompressSzdd(data, 'l'), "compressed=1\n"}}),
            0);
  EXPECT_EQ(ReadFileBytes(dir / "app" / "mstool.exe"), data);
  EXPECT_EQ(ReadFileBytes(dir / "app" / "ours.dll"), data);
  // The full listing also proves that no compressed copy is left behind in the current folder.
  EXPECT_THAT(SortedNames(dir / "app"), ElementsAre("mstool.exe", "ours.dll"));
  EXPECT_FALSE(fs::exists(Tmp() + "mstool.exe_"));

  // A file of that name in the current folder is never replaced by the compressed one.
  dir.Write("app/ours.dl_", "kept");
  // The name is already taken in the current folder, so nothing is expanded: ours.dll keeps the
  // earlier data and the new compressed file waits in the temporary folder. The run still counts
  // as a success.
  EXPECT_EQ(Update({{"ours.dl_", *CompressSzdd("newer", 'l'), "compressed=1\n"}}), 0);
  EXPECT_EQ(ReadFileBytes(dir / "app" / "ours.dl_"), "kept");
  EXPECT_EQ(ReadFileBytes(dir / "app" / "ours.dll"), data);
  EXPECT_TRUE(fs::exists(Tmp() + "ours.dl_"));

  // With a target folder the move comes first, and the file stays compressed there.
  const std::string target = (dir / "target").string();
  EXPECT_EQ(Update({{"late.ex_", *CompressSzdd(data, 'e'), "compressed=1\ntargetdir=" + target + "\n"}}), 0);
  EXPECT_EQ(ReadFileBytes(target + "/late.ex_"), *CompressSzdd(data, 'e'));
  EXPECT_FALSE(fs::exists(dir / "app" / "late.exe"));
}

TEST_F(FileUpdates, PatchFilesRunThePatchUtility) {
  // A stand-in utility first on the PATH: records its arguments, writes them
  // to its standard output, ends with the code it is told.
  const fs::path bin = dir / "bin";
#ifdef _WIN32
  const fs::path patcher = RecordingProgram(dir, "bin/patcher");
#else
  const fs::path patcher = RecordingProgram(dir, "bin/patcher.exe");
#endif
  ScopedEnv path("PATH", bin.string() + kPathListSeparator + getenv("PATH"));
  const std::string code = "bin/patcher.exe.code";  // the stand-in's exit code
  dir.Write(code, "3");
  const std::string target = (dir / "target").string() + "/";
  fs::create_directories(target);
  const std::string local = (dir / "app" / "app.exe").string();
  dir.Write("app/app.exe", "old");
  engine.ApplyPatch = true;
  engine.Logging = true;
  EXPECT_EQ(Update({{"fix.pat", "patch", "targetdir=" + target + "\nlocalversion=" + local + "\n"}}), 0);
  const std::string command = "patcher.exe -v fix.pat " + local + ">> WUPDATE.LOG";
  EXPECT_EQ(engine.Reports(18), std::vector<TReport>{TReport({18, "Exec: " + command, 18, 0})});
  EXPECT_EQ(ReadFileBytes(Args(patcher)), "-v\nfix.pat\n" + local + "\n");
  // What the utility says follows the report in the engine's log.
  EXPECT_THAT(ReadFileBytes(dir / "WUPDATE.LOG"),
              HasSubstr("(Status:18) (Error:0)\r\n-v fix.pat " + local + "\n"));
  EXPECT_FALSE(fs::exists(dir / "app" / "WUPDATE.LOG"));
  EXPECT_EQ(TransferLastError().code, 8195);
  // The patch is not moved to its target folder, and goes from there.
  EXPECT_TRUE(fs::exists(Tmp() + "fix.pat"));
  dir.Write("target/fix.pat", "a copy");
  engine.Logging = false;
  dir.Write(code, "0");
  EXPECT_EQ(Update({{"fix.pat", "patch", "targetdir=" + target + "\nlocalversion=" + local + "\n"}}), 0);
  EXPECT_EQ(engine.Reports(18)[0].param, "Exec: patcher.exe fix.pat " + local);
  EXPECT_FALSE(fs::exists(target + "fix.pat"));
  EXPECT_FALSE(fs::exists(dir / "app" / "patcher.exe"));
}

// The installed file's path comes from the server: whatever it holds, it is
// one argument, and nothing in it opens a file.
TEST_F(FileUpdates, ALocalVersionIsOneArgumentWhateverItHolds) {
#ifdef _WIN32
  const fs::path patcher = RecordingProgram(dir, "bin/patcher");
#else
  const fs::path patcher = RecordingProgram(dir, "bin/patcher.exe");
#endif
  ScopedEnv path("PATH", (dir / "bin").string() + kPathListSeparator + getenv("PATH"));
  const std::string target = Utf8Path(dir / "target") + "/";
  fs::create_directories(PathFromUtf8(target));
  const std::string chosen = Utf8Path(dir / "chosen");
  const std::string values[] = {
      "x.bin extra \"quoted arg\" >> " + chosen,
      ">> \"" + Utf8Path(dir / "x"),
      Utf8Path(dir / "app" / "a.exe") + ">>" + chosen,
  };
  engine.ApplyPatch = true;
  const auto before = Tree(dir.path());
  for (const bool logging : {false, true}) {
    for (const std::string& value : values) {
      SCOPED_TRACE(value + (logging ? " (logging)" : ""));
      engine.Logging = logging;
      fs::remove(Args(patcher));
      EXPECT_EQ(Update({{"fix.pat", "patch", "targetdir=" + target + "\nlocalversion=" + value + "\n"}}), 0);
      EXPECT_EQ(ReadFileBytes(Args(patcher)),
                std::string(logging ? "-v\n" : "") + "fix.pat\n" + value + "\n");
    }
  }
  // Only the utility's record and the engine's log are new.
  auto after = Tree(dir.path());
  const std::string record = Utf8Path(fs::relative(Args(patcher), dir.path()));
  std::erase_if(after, [&](const std::string& p) { return p == "WUPDATE.LOG" || p == record; });
  EXPECT_EQ(after, before);
}

TEST_F(FileUpdates, AMoveThatFailsKeepsTheOldFileAndFails) {
  const fs::path target = dir / "target";
  fs::create_directories(target / "busy.dll" / "inside");  // a folder cannot be replaced by a file
  dir.Write("target/ok.dll", "old");
  const std::string app = "appupdate=1\nappname=" + (dir / "app" / "Korvel7.exe").string() + "\n";
  const std::string keys = "targetdir=" + target.string() + "\n";
  EXPECT_EQ(Update({{"busy.dll", "new", keys}, {"ok.dll", "new", keys}}, app), -1);
  EXPECT_EQ(engine.Reports(973),
            std::vector<TReport>{TReport(
                {973, Tmp() + "busy.dll to " + WithTrailingDelimiter(target.string()) + "busy.dll", 19, 7})});
  EXPECT_TRUE(fs::is_directory(target / "busy.dll" / "inside"));
  EXPECT_EQ(ReadFileBytes(Tmp() + "busy.dll"), "new");
  EXPECT_EQ(ReadFileBytes(target / "ok.dll"), "new");
  EXPECT_FALSE(engine.AppClose());
}

// Fetched files are placed in groups: more than a group's worth all arrive,
// and of two files for one target, in one group or across groups, the later
// wins, the earlier never standing in for it or failing its move.
TEST_F(FileUpdates, ManyFilesArePlacedInTheirOrder) {
  const fs::path target = dir / "target";
  fs::create_directories(target);
  const std::string keys = "targetdir=" + target.string() + "\n";
  std::vector<ServedFile> files;
  for (int i = 0; i < 150; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    files.push_back({name, "bytes of " + name, keys});
  }
  files[20] = {"one/twice.bin", "first", keys};
  files[21] = {"two/twice.bin", "second", keys};
  files[10] = {"one/spread.bin", "early", keys};
  files[100] = {"two/spread.bin", "late", keys};
  std::vector<std::string> expected;
  for (const ServedFile& f : files) expected.push_back(f.name.substr(f.name.rfind('/') + 1));
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());

  EXPECT_EQ(Update(files), 0);
  EXPECT_THAT(engine.Reports(973), IsEmpty());
  EXPECT_EQ(SortedNames(target), expected);
  EXPECT_EQ(ReadFileBytes(target / "twice.bin"), "second");
  EXPECT_EQ(ReadFileBytes(target / "spread.bin"), "late");
  EXPECT_EQ(ReadFileBytes(target / "f149.bin"), "bytes of f149.bin");
  EXPECT_THAT(SortedNames(Tmp()), ElementsAre("KVUpdate7.inf"));
}

// The download folder on another file system than the targets: every move is a copy.
TEST_F(FileUpdates, AcrossFileSystems) {
#ifdef _WIN32
  // Wine's drive Z: is the whole Linux tree: /dev/shm there is another volume than drive C:.
  const fs::path shm = "Z:\\dev\\shm";
  if (!UnderWine() || !fs::is_directory(shm) || dir.path().root_name() == shm.root_name())
    GTEST_SKIP() << "no other volume with room for a temporary folder here";
#else
  const fs::path shm = "/dev/shm";
  struct stat shm_stat {
  }, here{};
  // Two paths on the same device would allow a plain rename, and the test would then prove nothing
  // about copying, so it is skipped.
  if (stat(shm.c_str(), &shm_stat) != 0 || stat(dir.path().c_str(), &here) != 0 ||
      shm_stat.st_dev == here.st_dev)
    GTEST_SKIP() << "/dev/shm is not another file system here";
#endif
  // The redirection lives just as long as the lambda: the folder is created on the other file
  // system and the previous temporary folder is restored at once.
  TempDir shm_tmp = [&] {
    ScopedSystemTemp on_shm(shm);
    return TempDir();
  }();
  // Overrides the fixture's temporary folder until the test ends. It is declared after shm_tmp and
  // so undone before that folder is removed.
  ScopedSystemTemp tmp(shm_tmp.path());
  const fs::path target = dir / "target";
  fs::create_directories(target);
  dir.Write("target/Korvel7.exe", "old");
#ifndef _WIN32
  chmod((target / "Korvel7.exe").c_str(), 0755);
#endif
  EXPECT_EQ(Update({{"Korvel7.exe", "new", "targetdir=" + target.string() + "\n"}}), 0);
  EXPECT_EQ(ReadFileBytes(target / "Korvel7.exe"), "new");
#ifndef _WIN32
  // A copy creates a new file, so the old file's permission bits have to be put on it explicitly.
  EXPECT_EQ(ModeBits(target / "Korvel7.exe"), 0755u);
#endif
  // No helper file of the copy may remain beside the target, and in the download folder only the
  // control file is left.
  EXPECT_THAT(SortedNames(target), ElementsAre("Korvel7.exe"));
  EXPECT_THAT(SortedNames(Tmp()), ElementsAre("KVUpdate7.inf"));
}

TEST_F(FileUpdates, CancelDuringTheSecondOfThreeFiles) {
  // Large enough for progress to pass 4096 bytes well before the end, so the cancel falls inside
  // b.bin.
  const std::string big(20000, 'x');
  engine.OnFileProgress = [&](TUpdateEngine& e, const std::string& file, int pos, int) {
    if (file.find("b.bin") != std::string::npos && pos >= 4096) e.Cancel();
  };
  EXPECT_EQ(Update({{"a.bin", big, ""}, {"b.bin", big, ""}, {"c.bin", big, ""}}), -1);
  EXPECT_THAT(downloaded, ElementsAre(Tmp() + "a.bin"));
  std::vector<std::string> failed;
  for (const auto& r : engine.Reports(946)) failed.push_back(r.param);
  // c.bin is reported as failed too: once cancelled, the engine still goes through the remaining
  // files but does not fetch them.
  EXPECT_THAT(failed, ElementsAre(Url("b.bin"), Url("c.bin")));
  EXPECT_TRUE(engine.Cancelled());
  // The part of b.bin that had already arrived is removed, so no incomplete file can be taken for
  // a finished one.
  EXPECT_FALSE(fs::exists(Tmp() + "b.bin"));
}

}  // namespace
