// kvrelease make on real folders: the packages it packs by kind, the control
// file it writes as the engine's reader reads it, what it keeps of an earlier
// one, and the files it refuses.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/ControlFileIni.h"
#include "engine/ReleaseCrypto.h"
#include "platform/PathText.h"
#include "tests/support/FolderListing.h"
#include "tests/support/MingwProgram.h"
#include "tests/support/TempDir.h"
#include "tools/release/ReleaseMaking.h"
#include "tools/release/ServedFiles.h"

namespace fs = std::filesystem;

namespace {

// Ends in a slash because the tests append file names to it directly.
constexpr const char* kBase = "https://updates.example.com/downloads/version7/";

// Lists the entry names in the order the archive stores them, so comparisons with it check the
// packing order as well. An archive that cannot be opened gives one element with a message, which
// then appears in the failed comparison instead of a crash.
std::vector<std::string> Entries(const fs::path& archive) {
  int code = 0;
  zip_t* zip = zip_open(Utf8Path(archive).c_str(), ZIP_RDONLY, &code);
  if (!zip) return {"cannot open " + Utf8Path(archive)};
  std::vector<std::string> names;
  // The names belong to the open archive, so they are copied into strings before zip_discard,
  // which closes it without writing anything.
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) names.push_back(zip_get_name(zip, i, 0));
  zip_discard(zip);
  return names;
}

// A file that cannot be read gives the word "unreadable", so a comparison with a real digest fails
// and shows why.
std::string FileDigest(const fs::path& file) { return FileSha256Hex(Utf8Path(file)).value_or("unreadable"); }

// The name a file is served under: its stem, its digest's first 16 hex digits, its extension.
std::string NameOfDigest(const fs::path& file, const std::string& stem, const std::string& extension) {
  // With the stem "korvel7-data" and the extension ".zip" this gives "korvel7-data-", 16 hex
  // digits and ".zip".
  return stem + "-" + FileDigest(file).substr(0, 16) + extension;
}

// Works on one release folder, "rel" in a temporary directory: WriteFiles fills its files folder,
// Make turns it into a release, and Control and Served read the result back. Control opens the
// file anew on each call, so after a second Make both describe the newer release. A test that
// compares two releases has to take the names it needs before it makes the second.
class MakeReleaseTest : public ::testing::Test {
 public:
  fs::path Release() const { return dir / "rel"; }
  void WriteFiles(const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, bytes] : files) dir.Write("rel/files/" + name, bytes);
  }
  // With no description given, one that the folder's control file already has is kept, which the
  // test of the handwritten sections relies on.
  TMadeRelease Make(const std::string& descr = {}) { return MakeRelease(Release(), {kBase, descr}); }
  TControlFileIni Control() const { return TControlFileIni::Open(Release() / "KVUpdate7.inf"); }
  // The file a section's address names, in the release folder.
  fs::path Served(const std::string& section, const char* key = "url") const {
    // Packages keep their address under "url" and texts such as whatsnew under "file", hence the
    // key parameter.
    return Release() / ServedName(Control().ReadText(section, key));
  }

  TempDir dir;
};

TEST_F(MakeReleaseTest, PacksEachKindIntoItsPackageAndDescribesThemInTheControlFile) {
  WriteFiles({{"Korvel7.exe", "program"},
              {"kvtext7.dll", "library"},
              {"KVUpdate.exe", "updater"},
              {"README.TXT", "read me"},
              {"stopwords.stp", "a\nthe\n"}});
  dir.Write("rel/whatsnew.rtf", "{\\rtf1 New}");
  dir.Write("rel/eula.txt", "Licence");
  // Taken before the release is made, so that the time written can be compared with it below.
  const auto before = std::chrono::system_clock::now();
  const TMadeRelease made = Make("Korvel Tools 7.1\nfixes");

  // The order is by byte value, not by alphabet without case: "KVUpdate.exe" comes before
  // "Korvel7.exe" because a capital V sorts before a small o.
  EXPECT_EQ(Entries(Served("file1")),
            (std::vector<std::string>{"KVUpdate.exe", "Korvel7.exe", "kvtext7.dll"}));
  EXPECT_EQ(Entries(Served("file2")), (std::vector<std::string>{"README.TXT", "stopwords.stp"}));
  // Asserted, because the next lines index the first two elements.
  ASSERT_EQ(made.texts.size(), 2u);
  EXPECT_EQ(made.texts[0].source, "whatsnew.rtf");
  EXPECT_EQ(made.texts[1].source, "eula.txt");

  const TControlFileIni ini = Control();
  EXPECT_EQ(ini.ReadText("update", "timezone"), "UTC");
  EXPECT_EQ(ini.ReadText("update", "localversion"), "{APP}\\Korvel7.exe");
  // The line break given as \n comes back from the reader as \r.
  EXPECT_EQ(ini.ReadTextWithBreaks("update", "descr"), "Korvel Tools 7.1\rfixes");
  // Written in UTC, whatever the machine's zone: the day number of now within the minute.
  const double written = ControlDateTime(ini.ReadText("update", "date"), ini.ReadText("update", "time"), {});
  // Days since the clock's epoch, 1 January 1970, are added to that day's number in the count
  // ControlDateTime uses. Noon on that day is 43,200 seconds, which gives 25569.5.
  const double now =
      25569.0 +
      double(std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count()) / 86400;
  // The unit is a day, so 60.0 / 86400 allows one minute, enough for a time written without its
  // seconds.
  EXPECT_NEAR(written, now, 60.0 / 86400);

  EXPECT_EQ(ini.ReadInteger("files", "count", 0), 2);
  // The program package comes first and the data package second, and the section numbers follow
  // that order.
  const std::pair<const char*, const char*> packages[] = {{"file1", "korvel7-program"},
                                                          {"file2", "korvel7-data"}};
  for (const auto& [section, stem] : packages) {
    SCOPED_TRACE(section);
    const fs::path package = Served(section);
    EXPECT_EQ(ini.ReadText(section, "url"), std::string(kBase) + NameOfDigest(package, stem, ".zip"));
    EXPECT_EQ(ini.ReadText(section, "targetdir"), "{TMP}\\Korvl");
    // The default of -1 cannot equal a file size, so a missing key fails here.
    EXPECT_EQ(ini.ReadInteger(section, "filesize", -1), int32_t(fs::file_size(package)));
    EXPECT_EQ(ini.ReadText(section, "sha256"), FileDigest(package));
  }
  EXPECT_EQ(ini.ReadText("file1", "descr"), "Program files");
  EXPECT_EQ(ini.ReadText("file2", "descr"), "Data files");
  for (const TMadeText& text : made.texts) {
    // The section of a text is its file name up to the first dot: "whatsnew.rtf" belongs to
    // [whatsnew].
    const std::string section = text.source.substr(0, text.source.find('.'));
    const fs::path source = Release() / text.source;
    EXPECT_EQ(ini.ReadText(section, "file"),
              std::string(kBase) + NameOfDigest(source, section, source.extension().string()));
    // The served text is a copy under a name with its digest; its bytes must be those of the
    // source the publisher edits.
    EXPECT_EQ(ReadFileBytes(Served(section, "file")), ReadFileBytes(source));
    EXPECT_EQ(ini.ReadText(section, "sha256"), FileDigest(source));
  }
}

TEST_F(MakeReleaseTest, ANewReleaseNamesOnlyWhatChangedAnewAndTheFolderKeepsOnlyItsOwnRelease) {
  WriteFiles({{"Korvel7.exe", "program 7.1"}, {"README.TXT", "read me"}});
  dir.Write("rel/whatsnew.txt", "New in 7.1");
  Make();
  // Kept as strings now, because after the next Make the same calls to Served name the new files.
  const std::string program = Served("file1").filename().string(), data = Served("file2").filename().string(),
                    text = Served("whatsnew", "file").filename().string();

  // README.TXT is left as it was written above, so only the program package has a reason to get
  // another name.
  WriteFiles({{"Korvel7.exe", "program 7.2"}});
  dir.Write("rel/whatsnew.txt", "New in 7.2");
  Make();
  EXPECT_NE(Served("file1").filename(), program);
  EXPECT_EQ(Served("file2").filename(), data);  // the same bytes, packed again, are the same package
  EXPECT_NE(Served("whatsnew", "file").filename(), text);
  // The source whatsnew.txt stays beside its served copy. The package and text that 7.1 alone
  // named must be gone, or the listing would hold more than these six names.
  std::vector<std::string> kept = {"KVUpdate7.inf", "files", "whatsnew.txt"};
  for (const fs::path& served : {Served("file1"), Served("file2"), Served("whatsnew", "file")})
    kept.push_back(served.filename().string());
  // Sorted because SortedNames is, and the names were collected in another order.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(SortedNames(Release()), kept);
}

TEST_F(MakeReleaseTest, OneKindMakesOnePackageAndABaseWithoutItsSlashGetsOne) {
  // A release of data files only: its package takes the section file1, so the numbering has no gap
  // where a program package would be.
  WriteFiles({{"manual.pdf", "%PDF"}});
  MakeRelease(Release(), {"https://h/downloads/version7", {}});
  const std::string data = NameOfDigest(Served("file1"), "korvel7-data", ".zip");
  EXPECT_EQ(SortedNames(Release()), (std::vector<std::string>{"KVUpdate7.inf", "files", data}));
  EXPECT_EQ(Control().ReadInteger("files", "count", 0), 1);
  // The base was given without a final slash; had none been added, the address would read
  // "version7korvel7-data-...".
  EXPECT_EQ(Control().ReadText("file1", "url"), "https://h/downloads/version7/" + data);
  // No program in the release: no file to date the installation by.
  EXPECT_FALSE(Control().Find("update", "localversion"));
}

// Needs real executables, as the version is read from a resource inside the file. Without the
// MinGW tools the test is skipped, not failed.
TEST_F(MakeReleaseTest, ProgramFilesAreListedWithTheVersionOfTheirResource) {
  if (!HaveMingwTools()) GTEST_SKIP() << "the MinGW binutils are not installed";
  TempDir build;
  fs::create_directories(Release() / "files");
  fs::copy_file(BuildProgram(build, "Korvel7", "7,1,2,3"), Release() / "files/Korvel7.exe");
  // Built with no version and copied under a .dll name: such a file is still listed, with an empty
  // version.
  fs::copy_file(BuildProgram(build, "plain", ""), Release() / "files/plain.dll");
  const TMadeRelease made = Make();
  ASSERT_EQ(made.files.size(), 2u);
  EXPECT_EQ(made.files[0].version, "7.1.2.3");
  EXPECT_EQ(made.files[1].version, "");
  // The listing is a line that starts with a semicolon and not a key, so the raw text is searched
  // instead of asking the reader.
  const std::string text = ReadFileBytes(Release() / "KVUpdate7.inf");
  EXPECT_NE(text.find("; Korvel7.exe " + std::to_string(made.files[0].size) + " bytes, version 7.1.2.3\n"),
            std::string::npos)
      << text;
}

TEST_F(MakeReleaseTest, TheSectionsWrittenByHandAreKept) {
  WriteFiles({{"Korvel7.exe", "program"}});
  dir.Write("rel/whatsnew.txt", "New");
  // The earlier control file mixes what a publisher writes (captions, [action], [application],
  // unconditional) with what the tool owns (date, time, the list of files, the address and digest
  // of a text). The old values are chosen so that a leftover is recognised, such as sha256=stale
  // and a count of 3.
  dir.Write(
      "rel/KVUpdate7.inf",
      "[update]\ndate=01/01/2020\ntime=10:00\nlocalversion={APP}\\Other.exe\ndescr=Old text\n"
      "unconditional=1\n[action]\nmsg=Close the suite first\nrunafter={APP}\\Korvel7.exe\n"
      "[application]\nappupdate=1\nappname=Korvel7.exe\n[files]\ncount=3\n[file3]\nurl=https://h/gone.zip\n"
      "[whatsnew]\ncaption=What's new\nfile=https://old/whatsnew.txt\nsha256=stale\n"
      "[whatsnewDE]\ncaption=Neu\n");
  Make();
  TControlFileIni ini = Control();
  EXPECT_EQ(ini.ReadText("update", "localversion"), "{APP}\\Other.exe");
  EXPECT_EQ(ini.ReadText("update", "descr"), "Old text");
  EXPECT_EQ(ini.ReadText("update", "unconditional"), "1");
  // Date and time are written anew by each make, though they stand in the same section as keys
  // that are kept.
  EXPECT_NE(ini.ReadText("update", "date"), "01/01/2020");
  EXPECT_EQ(ini.ReadText("action", "msg"), "Close the suite first");
  EXPECT_EQ(ini.ReadText("action", "runafter"), "{APP}\\Korvel7.exe");
  EXPECT_EQ(ini.ReadText("application", "appname"), "Korvel7.exe");
  EXPECT_EQ(ini.ReadText("whatsnew", "caption"), "What's new");
  // Within [whatsnew] only the address and the digest are replaced; the caption beside them
  // survives.
  EXPECT_EQ(ini.ReadText("whatsnew", "file"),
            std::string(kBase) + NameOfDigest(Release() / "whatsnew.txt", "whatsnew", ".txt"));
  EXPECT_EQ(ini.ReadText("whatsnew", "sha256"), FileDigest(Release() / "whatsnew.txt"));
  // The folder has no whatsnewDE text, and its section is still carried over.
  EXPECT_EQ(ini.ReadText("whatsnewDE", "caption"), "Neu");
  // The files are the tool's: the earlier list goes.
  EXPECT_EQ(ini.ReadInteger("files", "count", 0), 1);
  EXPECT_FALSE(ini.HasSection("file3"));

  // A description given replaces the one written before.
  Make("Korvel Tools 7.2");
  // This Make reads the control file that the first one wrote, so the handwritten keys have now
  // come through two rounds.
  EXPECT_EQ(Control().ReadText("update", "descr"), "Korvel Tools 7.2");
  EXPECT_EQ(Control().ReadText("update", "unconditional"), "1");
}

TEST_F(MakeReleaseTest, FilesThatNoClientInstallsRefuseTheReleaseWithTheirReasons) {
  struct Case {
    const char* name;
    const char* reason;
  };
  // Each case adds one unfit file to a release that is otherwise fine. The reasons cover a refused
  // kind, a refused name, no extension, no content and a subfolder.
  const std::vector<Case> cases = {
      {"options.ini", "options.ini: no client installs .ini files: they are the installation's own settings"},
      {"KV7Occasional.dll", "KV7Occasional.dll: no client installs kv7occasional.dll"},
      {"setup.msi", "setup.msi: no client installs a file of the kind .msi"},
      {"inner.zip", "inner.zip: no client installs a file of the kind .zip"},
      {"LICENCE", "LICENCE: no client installs a file without an extension"},
      {"empty.dat", "empty.dat: no client installs an empty file"},
      {"sub", "sub: a package holds files at its top level only"},
  };
  // A folder of its own for each case keeps the unfit file of one out of the next, so that exactly
  // one reason is expected.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir scratch;
    scratch.Write("rel/files/Korvel7.exe", "program");
    // The case "sub" needs a folder with a file in it, while the others are plain files and only
    // empty.dat has no bytes.
    if (std::string(c.name) == "sub")
      scratch.Write("rel/files/sub/a.dll", "x");
    else
      scratch.Write(std::string("rel/files/") + c.name, std::string(c.name) == "empty.dat" ? "" : "x");
    try {
      MakeRelease(scratch / "rel", {kBase, {}});
      ADD_FAILURE() << "not refused";
    } catch (const TReleaseError& e) {
      // The whole message is compared, so a second reason, for instance one about the valid
      // Korvel7.exe, would fail the case.
      EXPECT_EQ(
          std::string(e.what()),
          std::string("the release would hold files that no client installs, so nothing was written:\n  ") +
              c.reason);
    }
    // The refusal comes before anything is written: neither a package nor a control file lies
    // beside the files folder.
    EXPECT_EQ(SortedNames(scratch / "rel"), (std::vector<std::string>{"files"}));
  }
}

TEST_F(MakeReleaseTest, AReleaseWithoutFilesOrAFullAddressIsRefused) {
  fs::create_directories(Release() / "files");
  // The files folder exists but is empty, which is refused just as an unfit file is.
  EXPECT_THROW(Make(), TReleaseError);
  WriteFiles({{"Korvel7.exe", "program"}});
  // The folder now holds a valid program, so the base address, which has no scheme or host, is the
  // only cause left.
  EXPECT_THROW(MakeRelease(Release(), {"downloads/version7/", {}}), TReleaseError);
  EXPECT_EQ(SortedNames(Release()), (std::vector<std::string>{"files"}));
}

}  // namespace

namespace {

// Makes two releases in turn in the same folder, with a copy of the first in "first" as the
// release before. Files that a test does not rewrite or remove between the two stay in place and
// count as unchanged.
class MakeAgainstPrevious : public MakeReleaseTest {
 public:
  // The release before, made and then copied aside as a publisher keeps it.
  void MakeFirst(const std::vector<std::pair<std::string, std::string>>& files) {
    WriteFiles(files);
    Make();
    // A copy and not a move: the second make starts from the files still in the release folder and
    // compares them with those in "first".
    fs::copy(Release(), dir / "first", fs::copy_options::recursive);
  }
  // The release before is a member of the options here. The list of folders to make deltas from is
  // a separate argument and is not given.
  TMadeRelease MakeSecond() { return MakeRelease(Release(), {kBase, {}, dir / "first"}); }
  std::vector<std::string> EntriesOf(const std::string& section) const { return Entries(Served(section)); }
};

TEST_F(MakeAgainstPrevious, OnlyWhatChangedIsFetchedByInstallationsOfTheReleaseBefore) {
  // Between the two releases kvtext7.dll and words.dat change, new.pdf is added and old.hlp goes;
  // the other three stay the same.
  MakeFirst({{"Korvel7.exe", "program"},
             {"kvtext7.dll", "library"},
             {"kvother7.dll", "other"},
             {"README.TXT", "read me"},
             {"words.dat", "a b"},
             {"old.hlp", "help"}});
  const TControlFileIni first = TControlFileIni::Open(dir / "first/KVUpdate7.inf");
  WriteFiles({{"kvtext7.dll", "library 2"}, {"words.dat", "b a"}, {"new.pdf", "%PDF"}});
  fs::remove(Release() / "files/old.hlp");
  const TMadeRelease made = MakeSecond();

  const TControlFileIni ini = Control();
  // Two kinds, each split into what every installation fetches and what is unchanged, make four
  // packages. The unchanged ones come last, the program package before the data package.
  ASSERT_EQ(ini.ReadInteger("files", "count", 0), 4);
  // The program that dates an installation is fetched by every installation, changed or not.
  EXPECT_EQ(EntriesOf("file1"), (std::vector<std::string>{"Korvel7.exe", "kvtext7.dll"}));
  EXPECT_EQ(EntriesOf("file2"), (std::vector<std::string>{"new.pdf", "words.dat"}));
  EXPECT_EQ(EntriesOf("file3"), (std::vector<std::string>{"kvother7.dll"}));
  EXPECT_EQ(EntriesOf("file4"), (std::vector<std::string>{"README.TXT"}));
  // Without localversion and date of their own, these two packages carry no condition.
  for (const char* section : {"file1", "file2"}) {
    SCOPED_TRACE(section);
    EXPECT_FALSE(ini.Find(section, "localversion"));
    EXPECT_FALSE(ini.Find(section, "date"));
  }
  // The unchanged packages carry a condition: the file that dates an installation, with the date
  // and time of the release before. Those come from the copy in "first" and not from the new
  // control file, whose date is that of the second make.
  for (const char* section : {"file3", "file4"}) {
    SCOPED_TRACE(section);
    EXPECT_TRUE(Served(section).filename().string().find("-unchanged-") != std::string::npos);
    EXPECT_EQ(ini.ReadText(section, "localversion"), ini.ReadText("update", "localversion"));
    EXPECT_EQ(ini.ReadText(section, "date"), first.ReadText("update", "date"));
    EXPECT_EQ(ini.ReadText(section, "time"), first.ReadText("update", "time"));
  }
  EXPECT_EQ(ini.ReadText("update", "localversion"), "{APP}\\Korvel7.exe");

  // The files are listed package by package, file1 to file4, so Korvel7.exe comes first although
  // it is marked unchanged.
  std::vector<std::string> changes;
  for (const TMadeFile& f : made.files) changes.push_back(f.name + " " + f.change);
  EXPECT_EQ(changes, (std::vector<std::string>{"Korvel7.exe unchanged", "kvtext7.dll changed",
                                               "new.pdf added", "words.dat changed", "kvother7.dll unchanged",
                                               "README.TXT unchanged"}));
  // A file that is gone has no package to stand in, so it is reported here and not among the files
  // made.
  EXPECT_EQ(made.removed, std::vector<std::string>{"old.hlp"});
  EXPECT_EQ(made.dating_file, "Korvel7.exe");
}

// Packages left out for some installations depend on knowing which release each one has. Each case
// takes away one thing needed for that, and the make must then throw and leave the control file in
// the release folder alone.
TEST_F(MakeAgainstPrevious, IsRefusedWhenNoInstallationCouldTellWhichReleaseItHas) {
  struct Case {
    const char* what;
    // Takes the fixture as a parameter, because the lambdas capture nothing and are run on the
    // current test object.
    std::function<void(MakeAgainstPrevious&)> setup;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no program dates the installation",
       [](MakeAgainstPrevious& t) {
         // A PDF is no program file, so the control file gets no localversion.
         t.MakeFirst({{"manual.pdf", "%PDF"}});
       },
       "the file that dates an installation ([update] localversion=) is no program file of the release"},
      {"the one written by hand is not in the release",
       [](MakeAgainstPrevious& t) {
         // Written before the first make, which keeps a handwritten localversion. It then names
         // Other.exe, which is not among the files.
         t.dir.Write("rel/KVUpdate7.inf", "[update]\nlocalversion={APP}\\Other.exe\n");
         t.MakeFirst({{"Korvel7.exe", "program"}});
       },
       "localversion={APP}\\Other.exe) is no program file of the release"},
      {"the release before has no time in UTC",
       [](MakeAgainstPrevious& t) {
         t.MakeFirst({{"Korvel7.exe", "program"}});
         // Replaces the control file of the copy only: it has a date, but no timezone=UTC to read
         // it by.
         t.dir.Write("first/KVUpdate7.inf", "[update]\ndate=01/01/2025\n");
       },
       "has no [update] date in UTC (timezone=UTC)"},
      {"no release before",
       [](MakeAgainstPrevious& t) {
         // MakeFirst is not called, so the folder "first" does not exist at all.
         t.WriteFiles({{"Korvel7.exe", "program"}});
       },
       "holds no KVUpdate7.inf: it is no release made before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one temporary directory, so both folders are cleared or a case would find
    // the release of the one before it.
    fs::remove_all(dir / "rel");
    fs::remove_all(dir / "first");
    c.setup(*this);
    // In the last case there is no control file yet. It counts as empty text both here and after
    // the refusal, so one created by the failed make would show.
    const std::string before =
        fs::exists(Release() / "KVUpdate7.inf") ? ReadFileBytes(Release() / "KVUpdate7.inf") : "";
    try {
      MakeSecond();
      ADD_FAILURE() << "made";
    } catch (const TReleaseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(fs::exists(Release() / "KVUpdate7.inf") ? ReadFileBytes(Release() / "KVUpdate7.inf") : "",
              before);
  }
}

}  // namespace
