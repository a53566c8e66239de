// The helper's install rules, run by the helper program on scratch folders.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "engine/cabinet/SzddEncoder.h"
#include "engine/restart_helper/ComponentInstall.h"
#include "tests/restart_helper/HelperTestSupport.h"
#include "tests/support/FolderListing.h"
#include "tests/support/Subprocess.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Every path below `folder`, relative to it.
std::vector<std::string> Tree(const fs::path& folder) {
  // The iterator's order is unspecified, so the names are sorted to make two listings comparable.
  // Folders are listed as well as files.
  std::vector<std::string> names;
  for (auto& e : fs::recursive_directory_iterator(folder)) names.push_back(fs::relative(e.path(), folder));
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(HelperRun, ReplacementCopiesKeepTheReplacedFilesBits) {
  dir.Write("app/keep.bin", "old");
  // The old file gets 0750 and its replacement 0600, so the bits found afterwards tell which of
  // the two they came from.
  chmod((app / "keep.bin").c_str(), 0750);
  dir.Write("src/keep.bin_NEW", "new");
  chmod((src / "keep.bin_NEW").c_str(), 0600);
  // The ending counts in small letters too.
  dir.Write("src/fresh.bin_new", "fresh");
  // A folder already holds the target's name, so this copy has to fail; the name after it must
  // still be handled, and Run still expects exit code 0.
  fs::create_directories(app / "adir");
  dir.Write("src/adir_NEW", "over a folder");
  dir.Write("src/abc_new_x_NEW", "not a replacement");
  // In order: the process to wait for, L for logging, the program to start ("null" for none), its
  // parameters, the source folder and then the components.
  Run({"0", "L", "null", " ", src_, "keep.bin_NEW", "fresh.bin_new", "gone.dll_NEW", "adir_NEW",
       "abc_new_x_NEW"});

  EXPECT_EQ(ReadFileBytes(app / "keep.bin"), "new");
  EXPECT_EQ(ModeBits(app / "keep.bin"), 0750u);
  EXPECT_EQ(ReadFileBytes(app / "fresh.bin"), "fresh");
  EXPECT_TRUE(fs::is_directory(app / "adir"));
  // No temporary file left beside the targets; the sources stay.
  EXPECT_THAT(Tree(app), ElementsAre("adir", "fresh.bin", "keep.bin"));
  EXPECT_EQ(ReadFileBytes(src / "keep.bin_NEW"), "new");
  // The lines follow the order of the arguments. WorkTexts has already dropped the three opening
  // lines.
  EXPECT_THAT(WorkTexts(),
              ElementsAre("Upd copying file : " + src_ + "keep.bin_NEW to " + app_ + "keep.bin",
                          "Upd copying file : " + src_ + "fresh.bin_new to " + app_ + "fresh.bin",
                          // gone.dll_NEW: no source, no line
                          "Upd copying file : " + src_ + "adir_NEW to " + app_ + "adir",
                          "Upd copy error " + src_ + "adir_NEW to " + app_ + "adir",
                          // "_NEW" twice: not a replacement copy, and no extension
                          "Upd lzexpand abc_new_x_NEW " + app_));
}

TEST_F(HelperRun, NamesThatCouldLeaveTheirFolderAreRefused) {
  // Files the names would reach, outside the source folder.
  dir.Write("evil.txt_NEW", "outside");
  dir.Write("src/sub/x_NEW", "in a sub-folder");
  fs::create_directories(app / "sub");
  for (const char* name : {"up.inf", "x.cab", "run.exe", "x.pat"}) dir.Write(name, "outside");
  const auto before = Tree(dir.path());
  struct Case {
    std::string name;
    std::vector<std::string> lines;
  } cases[] = {
      {"../evil.txt_NEW", {"Upd copy error " + src_ + "../evil.txt_NEW to " + app_ + "../evil.txt"}},
      {"sub/x_NEW", {"Upd copy error " + src_ + "sub/x_NEW to " + app_ + "sub/x"}},
      {"sub\\x_NEW", {"Upd copy error " + src_ + "sub\\x_NEW to " + app_ + "sub\\x"}},
      {"_NEW", {"Upd copy error " + src_ + "_NEW to " + app_}},
      {"._NEW", {"Upd copy error " + src_ + "._NEW to " + app_ + "."}},
      {"../up.inf",
       {"Upd inf file: " + src_ + "../up.inf",
        "Upd inf file failed: " + src_ + "../up.inf : not a plain file name"}},
      {"../x.cab", {"Upd cab extract ../x.cab " + app_, "Upd cabextract failed"}},
      {"../run.exe",
       {"Upd execute ../run.exe " + app_,
        "Upd execute failed " + src_ + "../run.exe : not a plain file name"}},
      {"../x.pat", {"Upd patch failed " + src_ + "../x.pat : not a plain file name"}},
      {"..", {"Upd lzexpand .. " + app_, "Upd lzexpand failed .. : not a plain file name"}},
      {"", {"Upd lzexpand  " + app_, "Upd lzexpand failed  : not a plain file name"}},
  };
  std::vector<std::string> args{"0", "L", "null", " ", src_}, expected;
  for (const Case& c : cases) {
    args.push_back(c.name);
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
  }
  Run(args);
  EXPECT_THAT(WorkTexts(), ElementsAreArray(expected));
  auto after = Tree(dir.path());
  after.erase(std::remove_if(after.begin(), after.end(),
                             // The private temporary folder holds the installation's lock.
                             [](const std::string& p) {
                               return p.ends_with("WUPDATE.LOG") || p == "helper.out" ||
                                      p.starts_with("tmp/");
                             }),
              after.end());
  EXPECT_EQ(after, before);
}

TEST_F(HelperRun, InstructionFilesPlaceComponentsInTheirTargetFolders) {
  fs::create_directories(app / "docs");
  dir.Write("src/lib.dll_NEW", "library");
  dir.Write("src/readme.txt_NEW", "read me");
  // {PF} is looked up in this settings file, below the folder the fixture names in
  // KV_MACHINE_SETTINGS_FOLDER.
  dir.Write("machine/Software/Microsoft/Windows/CurrentVersion.ini",
            "ProgramFilesDir=" + (dir / "pf").string() + "\n");
  fs::create_directories(dir / "pf");
  const std::string inf =
      "[FILES]\nCOUNT=8\n"
      "FILE1=lib.dll_NEW\nTARGET1={SYS}\\\n"
      "FILE2=readme.txt_NEW\nTARGET2={APP}\\docs\\\n"
      "FILE3=lib.dll_NEW\nTARGET3={SYS}\n"
      "FILE4=lib.dll_NEW\nTARGET4={XYZ}\\\n"
      "FILE5=lib.dll_NEW\nTARGET5={win}\\\n"
      "FILE6=lib.dll_NEW\nTARGET6={TMP}\\\n"
      "FILE7=lib.dll_NEW\nTARGET7={PF}\\\n";
  dir.Write("src/setup.inf", inf);
  Run({"0", "L", "null", " ", src_, "setup.inf"});

  // {TMP} stands for a folder of the user's own below TMPDIR; for user 1000 it would be
  // kvupdate-1000. The fixture makes only the folder above it, so the helper has to create this
  // one.
  const std::string private_tmp = (tmp / ("kvupdate-" + std::to_string(geteuid()))).string();
  EXPECT_EQ(ReadFileBytes(sys / "lib.dll"), "library");
  EXPECT_EQ(ReadFileBytes(app / "docs/readme.txt"), "read me");
  EXPECT_EQ(ReadFileBytes(dir / "syslib.dll"), "library");  // {SYS} without the final "\"
  EXPECT_EQ(ReadFileBytes(win / "lib.dll"), "library");
  EXPECT_EQ(ReadFileBytes(private_tmp + "/lib.dll"), "library");
  EXPECT_EQ(ReadFileBytes(dir / "pf/lib.dll"), "library");
  EXPECT_EQ(ReadFileBytes(src / "setup.inf"), inf);  // the instruction file stays
  const std::string lib = "Upd copying file : " + src_ + "lib.dll_NEW to ";
  // Each entry first logs its number and its texts as written, then the copy with the resolved
  // path.
  EXPECT_THAT(WorkTexts(),
              ElementsAre("Upd inf file: " + src_ + "setup.inf", "upd inf 1 : lib.dll_NEW {SYS}\\",
                          lib + sys.string() + "/lib.dll", "upd inf 2 : readme.txt_NEW {APP}\\docs\\",
                          "Upd copying file : " + src_ + "readme.txt_NEW to " + app_ + "docs/readme.txt",
                          "upd inf 3 : lib.dll_NEW {SYS}", lib + sys.string() + "lib.dll",
                          "upd inf 4 : lib.dll_NEW {XYZ}\\", lib + "{XYZ}/lib.dll",
                          "Upd copy error " + src_ + "lib.dll_NEW to {XYZ}/lib.dll",
                          "upd inf 5 : lib.dll_NEW {win}\\", lib + win.string() + "/lib.dll",
                          "upd inf 6 : lib.dll_NEW {TMP}\\", lib + private_tmp + "/lib.dll",
                          "upd inf 7 : lib.dll_NEW {PF}\\", lib + (dir / "pf").string() + "/lib.dll"));

  // A PF key that cannot be opened leaves the name in its braces.
  fs::remove_all(machine / "Software");
  // The helper appends to its log. Left in place, the first run's lines would show up in
  // WorkTexts, which drops just three lines from the top.
  fs::remove(docs / "WUPDATE.LOG");
  dir.Write("src/pf.inf", "[FILES]\nCOUNT=1\nFILE1=lib.dll_NEW\nTARGET1={PF}\\\n");
  Run({"0", "L", "null", " ", src_, "pf.inf"});
  EXPECT_THAT(WorkTexts(),
              ElementsAre("Upd inf file: " + src_ + "pf.inf", "upd inf 1 : lib.dll_NEW {PF}\\",
                          lib + "{PF}/lib.dll", "Upd copy error " + src_ + "lib.dll_NEW to {PF}/lib.dll"));
}

TEST_F(HelperRun, EachInstructionFileIsReadOnceARun) {
  dir.Write("src/ok.bin_NEW", "ok");
  dir.Write("src/b.bin_NEW", "b");
  // A count far beyond the entries: the list ends with the last one there is.
  dir.Write("src/self.inf", "[FILES]\nCOUNT=2147483647\nFILE1=self.inf\nFILE2=ok.bin_NEW\n");
  // Two files that name each other, each of them twice: neither is read again.
  dir.Write("src/a.inf", "[FILES]\nCOUNT=2\nFILE1=b.inf\nFILE2=b.inf\n");
  dir.Write("src/b.inf", "[FILES]\nCOUNT=3\nFILE1=a.inf\nFILE2=b.bin_NEW\nTARGET2={APP}\\\nFILE3=a.inf\n");
  // The same file under another name is the same instruction file.
  dir.Write("src/c.inf", "[FILES]\nCOUNT=1\nFILE1=twin.inf\n");
  fs::create_hard_link(src / "c.inf", src / "twin.inf");
  // A chain deeper than the nesting allows.
  for (int i = 1; i <= kMaxInstructionNesting + 1; ++i)
    dir.Write("src/d" + std::to_string(i) + ".inf",
              "[FILES]\nCOUNT=1\nFILE1=d" + std::to_string(i + 1) + ".inf\n");
  Run({"0", "L", "null", " ", src_, "self.inf", "a.inf", "c.inf", "d1.inf", "b.inf"});

  EXPECT_EQ(ReadFileBytes(app / "ok.bin"), "ok");  // an empty target: the current folder
  EXPECT_EQ(ReadFileBytes(app / "b.bin"), "b");
  auto read_again = [&](const std::string& name) {
    return std::vector<std::string>{"Upd inf file: " + src_ + name,
                                    "Upd inf file failed: " + src_ + name + " : already read"};
  };
  std::vector<std::string> expected{
      "Upd inf file: " + src_ + "self.inf",
      "upd inf 1 : self.inf ",
  };
  auto add = [&](std::vector<std::string> lines) {
    expected.insert(expected.end(), lines.begin(), lines.end());
  };
  add(read_again("self.inf"));
  add({"upd inf 2 : ok.bin_NEW ", "Upd copying file : " + src_ + "ok.bin_NEW to ok.bin"});
  add({"Upd inf file: " + src_ + "a.inf", "upd inf 1 : b.inf ", "Upd inf file: " + src_ + "b.inf",
       "upd inf 1 : a.inf "});
  add(read_again("a.inf"));
  add({"upd inf 2 : b.bin_NEW {APP}\\", "Upd copying file : " + src_ + "b.bin_NEW to " + app_ + "b.bin",
       "upd inf 3 : a.inf "});
  add(read_again("a.inf"));
  add({"upd inf 2 : b.inf "});
  add(read_again("b.inf"));
  add({"Upd inf file: " + src_ + "c.inf", "upd inf 1 : twin.inf "});
  add(read_again("twin.inf"));
  for (int i = 1; i <= kMaxInstructionNesting; ++i)
    add({"Upd inf file: " + src_ + "d" + std::to_string(i) + ".inf",
         "upd inf 1 : d" + std::to_string(i + 1) + ".inf "});
  const std::string deepest = "d" + std::to_string(kMaxInstructionNesting + 1) + ".inf";
  add({"Upd inf file: " + src_ + deepest, "Upd inf file failed: " + src_ + deepest + " : nested too deep"});
  add(read_again("b.inf"));  // also when the engine names it again
  EXPECT_THAT(WorkTexts(), ElementsAreArray(expected));
}

// However the files are laid out, one run installs so many entries and says
// where it stopped; the components the engine named are still installed.
TEST_F(HelperRun, TheEntriesOfARunAreBounded) {
  std::string big = "[FILES]\nCOUNT=" + std::to_string(kMaxInstructionEntries) + "\n";
  for (int k = 1; k <= kMaxInstructionEntries - 2; ++k) big += "FILE" + std::to_string(k) + "=none.bin_NEW\n";
  big += "FILE" + std::to_string(kMaxInstructionEntries - 1) + "=last.bin_NEW\n";
  big += "FILE" + std::to_string(kMaxInstructionEntries) + "=over.bin_NEW\n";
  dir.Write("src/big.inf", big);
  dir.Write("src/outer.inf", "[FILES]\nCOUNT=2\nFILE1=big.inf\nFILE2=after.bin_NEW\n");
  for (const char* name : {"last", "over", "after", "named"})
    dir.Write("src/" + std::string(name) + ".bin_NEW", name);
  Run({"0", "L", "null", " ", src_, "outer.inf", "named.bin_NEW"});

  EXPECT_EQ(ReadFileBytes(app / "last.bin"), "last");
  EXPECT_FALSE(fs::exists(app / "over.bin"));
  EXPECT_FALSE(fs::exists(app / "after.bin"));
  EXPECT_EQ(ReadFileBytes(app / "named.bin"), "named");
  const auto texts = WorkTexts();
  ASSERT_GE(texts.size(), 5u);
  const std::string bound = std::to_string(kMaxInstructionEntries) + " entries installed in this run";
  EXPECT_THAT(std::vector<std::string>(texts.end() - 5, texts.end()),
              ElementsAre("upd inf " + std::to_string(kMaxInstructionEntries - 1) + " : last.bin_NEW ",
                          "Upd copying file : " + src_ + "last.bin_NEW to last.bin",
                          "Upd inf file cut: " + src_ + "big.inf before entry " +
                              std::to_string(kMaxInstructionEntries) + " : " + bound,
                          "Upd inf file cut: " + src_ + "outer.inf before entry 2 : " + bound,
                          "Upd copying file : " + src_ + "named.bin_NEW to " + app_ + "named.bin"));
}

TEST_F(HelperRun, CabinetsAreExtractedIntoTheTargetAndDeletedUnlessBroken) {
  // A missing gcab fails the test instead of skipping it.
  ASSERT_TRUE(HaveProgram("gcab"));
  dir.Write("cabsrc/sub/a.txt", "in a sub-folder");
  dir.Write("cabsrc/b.txt", "at the top");
  // Run inside cabsrc so that the cabinet stores the relative path sub/a.txt, which must appear
  // again below the target folder.
  const auto made = RunCommand({"gcab", "-c", (src / "good.cab").string(), "sub/a.txt", "b.txt"},
                               (dir / "cabsrc").string());
  ASSERT_EQ(made.exit_code, 0) << made.output;
  // Begins with a cabinet's four letters, so a look at the signature alone would not reject it.
  dir.Write("src/broken.cab", "MSCF but not really a cabinet");
  Run({"0", "L", "null", " ", src_, "good.cab", "broken.cab"});

  EXPECT_EQ(ReadFileBytes(app / "sub/a.txt"), "in a sub-folder");
  EXPECT_EQ(ReadFileBytes(app / "b.txt"), "at the top");
  EXPECT_FALSE(fs::exists(src / "good.cab"));
  EXPECT_TRUE(fs::exists(src / "broken.cab"));
  // Success adds no second line, and the failure line carries no file name; it belongs to the line
  // before it.
  EXPECT_THAT(WorkTexts(), ElementsAre("Upd cab extract good.cab " + app_,
                                       "Upd cab extract broken.cab " + app_, "Upd cabextract failed"));
}

TEST_F(HelperRun, ProgramsAndPatchesRunFromASourceFolderWithABlank) {
  const fs::path downloads = dir / "my downloads";
  const std::string downloads_ = downloads.string() + "/";
  // What a split at the blank would run instead.
  WriteScript(dir / "my", "touch '" + (dir / "wrong program").string() + "'\n");
  // The capital ending must be recognised. The marker holds the argument count and the working
  // folder, so "0" and the application folder below mean a start without arguments.
  WriteMarkerProgram(downloads / "setup.EXE", dir / "setup ran");
  chmod((downloads / "setup.EXE").c_str(), 0644);  // as downloaded: the helper makes it runnable
  // "patched" is printed outside the braces and goes to standard output, which the helper should
  // catch in WUPDATELOG; the arguments and the folder go to "patcher ran".
  WriteScript(app / "patcher.exe", "echo patched\n{ for a in \"$@\"; do echo \"$a\"; done; pwd; } > '" +
                                       (dir / "patcher ran").string() + "'\n");
  dir.Write("my downloads/app.PAT", "patch");
  // The source folder comes without its final slash here. The helper adds it, as the path handed
  // to the patcher shows.
  Run({"0", "L", "null", " ", downloads.string(), "setup.EXE", "app.PAT"});

  EXPECT_THAT(Lines(dir / "setup ran"), ElementsAre("0", app.string()));
  EXPECT_FALSE(fs::exists(dir / "wrong program"));
  // The last name before the folder is the program to patch, made from the patch's name with the
  // ending .EXE: app.PAT gives app.EXE, and Tool.pat further down gives Tool.EXE.
  EXPECT_THAT(Lines(dir / "patcher ran"), ElementsAre("-v", downloads_ + "app.PAT", "app.EXE", app.string()));
  EXPECT_EQ(ReadFileBytes(app / "WUPDATELOG"), "patched\n");
  // Programs and patches are deleted once they have run, unlike replacement copies, whose sources
  // stay.
  EXPECT_FALSE(fs::exists(downloads / "setup.EXE"));
  EXPECT_FALSE(fs::exists(downloads / "app.PAT"));
  // A patch that succeeds leaves no line of its own.
  EXPECT_THAT(WorkTexts(), ElementsAre("Upd execute setup.EXE " + app_));

  // Without logging: no -v and no output file.
  fs::remove(app / "WUPDATELOG");
  dir.Write("my downloads/Tool.pat", "patch");
  Run({"0", "X", "null", " ", downloads_, "Tool.pat"});
  // The script writes this file anew on each start, so only the second run's arguments are in it.
  EXPECT_THAT(Lines(dir / "patcher ran"), ElementsAre(downloads_ + "Tool.pat", "Tool.EXE", app.string()));
  EXPECT_FALSE(fs::exists(app / "WUPDATELOG"));
  EXPECT_FALSE(fs::exists(downloads / "Tool.pat"));
}

TEST_F(HelperRun, CompressedComponentsAreExpandedIntoTheTarget) {
  ASSERT_TRUE(HaveProgram("mscompress"));
  dir.Write("src/notes.txt", "notes, notes and more notes");
  const auto made = RunCommand({"mscompress", "notes.txt"}, src.string());
  ASSERT_EQ(made.exit_code, 0) << made.output;
  // The log lines show that the helper expands to src/notes.txt before moving the file on, so an
  // original left there could pass for the expanded one.
  fs::remove(src / "notes.txt");
  // 't' is the letter the underscore replaced; it is stored in the compressed file, and so
  // data.da_ becomes data.dat. For notes.txt_ the underscore is just dropped.
  dir.Write("src/data.da_", *CompressSzdd("data from the encoder", 't'));
  // Expands without trouble to src/old.dat, then fails at the move because app/old.dat is already
  // there.
  dir.Write("src/old.da_", *CompressSzdd("would replace", 't'));
  dir.Write("app/old.dat", "installed");
  dir.Write("src/plain.txt", "not compressed");
  // An SZDD header takes 14 bytes, so 20 leave six bytes of data for a promised length of 5000.
  // The helper reports this as "Bad message".
  dir.Write("src/bad.da_", CompressSzdd(std::string(5000, 'x'), 't')->substr(0, 20));
  Run({"0", "L", "null", " ", src_, "notes.txt_", "data.da_", "old.da_", "plain.txt", "bad.da_",
       "missing.da_"});

  EXPECT_EQ(ReadFileBytes(app / "notes.txt"), "notes, notes and more notes");
  EXPECT_EQ(ReadFileBytes(app / "data.dat"), "data from the encoder");
  EXPECT_EQ(ReadFileBytes(app / "old.dat"), "installed");  // never moved over an existing file
  EXPECT_TRUE(fs::exists(src / "notes.txt_"));             // the compressed files stay
  EXPECT_TRUE(fs::exists(src / "data.da_"));
  EXPECT_FALSE(fs::exists(app / "plain.txt"));
  // plain.txt and missing.da_ get their opening line and nothing more: a file that is not
  // compressed and one that does not exist are both passed over without an error.
  EXPECT_THAT(
      WorkTexts(),
      ElementsAre("Upd lzexpand notes.txt_ " + app_, "Upd lzexpand dest. filename " + src_ + "notes.txt",
                  "Upd lzexpand data.da_ " + app_, "Upd lzexpand dest. filename " + src_ + "data.dat",
                  "Upd lzexpand old.da_ " + app_, "Upd lzexpand dest. filename " + src_ + "old.dat",
                  "Upd lzexpand failed old.da_ : File exists", "Upd lzexpand plain.txt " + app_,
                  "Upd lzexpand bad.da_ " + app_, "Upd lzexpand failed bad.da_ : Bad message",
                  "Upd lzexpand missing.da_ " + app_));
}

}  // namespace
