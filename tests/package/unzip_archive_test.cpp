/*
 * Builds small archives with the zip tool or Python, installs them into two scratch folders and
 * checks which files land where, with what bytes, permission bits and errors. Most tests go
 * through the fixture's Unzip, which installs one archive by the fixture's targets and counts the
 * calls of the pump callback. The targets are plain data that a test changes before the call, to
 * clear a folder, lower a limit or ask for certain files. Tests of several packages drive a
 * TPackageBatch themselves: unpacking keeps the new files waiting, and a separate step puts them
 * over the old ones.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "app/PackageInstall.h"
#include "engine/ReleaseCrypto.h"
#include "engine/delta/DeltaOffer.h"
#include "tests/package/ArchiveMaker.h"
#include "tests/support/HostPath.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A fixed seed gives the same bytes in every run. Random bytes hardly compress, so an entry made
// of them takes about its full size in the archive, whichever method packs it.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(gen());
  return s;
}

std::string Text(size_t n) {
  std::string s;
  while (s.size() < n) s += "line " + std::to_string(s.size()) + " of a help text\n";
  // The loop stops after a whole line and may overshoot: for 30 characters it builds 22 + 23 = 45,
  // and the rest is cut off here.
  return s.substr(0, n);
}

// zip_fixtures.py's description of entries with these names and texts.
std::string EntriesJson(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string json = "{\"entries\":[";
  // The last character written tells whether an entry came before: after '[' no comma is due,
  // after '}' one is. Names and texts go in unescaped, so they must hold no quote, backslash or
  // control character.
  for (const auto& [name, text] : entries)
    json += (json.back() == '[' ? "" : ",") + std::string("{\"name\":\"") + name + "\",\"text\":\"" + text +
            "\"}";
  return json + "]}";
}

// Gives each test its own pair of empty target folders, with "LibExtra.dll" and "KVUpdate.exe" as
// the two names that get special treatment.
class UnzipArchiveTest : public ::testing::Test {
 protected:
  UnzipArchiveTest() {
    // Both folders must stand before an installation: a missing program folder is an error, not
    // something the installer makes for ordinary entries.
    fs::create_directories(app);
    fs::create_directories(docs);
    // One folder with and one without the trailing delimiter.
    targets = {app.string() + "/", docs.string(), "LibExtra.dll", "KVUpdate.exe"};
  }

  // Returns the number of files installed. The count of pumps starts afresh, so after the call it
  // belongs to this archive alone; an exception passes through to the test.
  int Unzip(const fs::path& archive) {
    pumps = 0;
    return UnzipArchive(archive.string(), targets, [this] { ++pumps; });
  }

  // Must stay declared before the two folders: members are initialised in this order, and their
  // paths are made from it.
  TempDir tmp;
  fs::path app = tmp / "app", docs = tmp / "docs";
  TPackageTargets targets;
  int pumps = 0;
};

// Six of the sixteen entries are installed: three programs, the updater under "temp" and two data
// files. The other ten are passed over for their extension, for having none, for being empty, or
// for bearing the name LibExtra.dll, whatever its case. A blank after ".exe" makes it another
// extension.
TEST_F(UnzipArchiveTest, RoutesEntriesByKindAndName) {
  tmp.Write("app/Main.Exe", "old program");
#ifndef _WIN32
  // A mode unlike the 0755 that a new program gets by default, so the check below can tell a kept
  // mode from a fresh one.
  fs::permissions(app / "Main.Exe", fs::perms(0750));
#endif
  // Made from names alone: Windows could not stage a name ending in a blank,
  // nor two names that differ only in case.
  auto archive = ZipWithPython(tmp, "release.zip",
                               EntriesJson({{"README.TXT", "read me"},
                                            {"Main.Exe", "new program"},
                                            {"Support.DLL", "library"},
                                            {"core.bpl", "package"},
                                            {"words.dat", "word list"},
                                            {"options.ini", "[a]"},
                                            {"Options.INI", "[b]"},
                                            {"libextra.DLL", "occasional"},
                                            {"kvupdate.EXE", "next updater"},
                                            {"data.zip", "zip"},
                                            {"icons.res", "res"},
                                            {"LICENSE", "licence"},
                                            {"notes.doc", "doc"},
                                            {"x.exe ", "blank after the extension"},
                                            {"empty.txt", ""},
                                            {"empty.exe", ""}}));

  EXPECT_EQ(Unzip(archive), 6);
  // The callback runs once per entry, also for the ten that are passed over.
  EXPECT_EQ(pumps, 16);
  // The names are sorted by character code, so capitals come before small letters: "Support.DLL"
  // before "core.bpl".
  EXPECT_THAT(FilesBelow(app), ElementsAre("Main.Exe", "Support.DLL", "core.bpl", "temp/kvupdate.EXE"));
  EXPECT_THAT(FilesBelow(docs), ElementsAre("README.TXT", "words.dat"));
  EXPECT_EQ(ReadFileBytes(app / "Main.Exe"), "new program");
#ifndef _WIN32
  EXPECT_EQ(fs::status(app / "Main.Exe").permissions(), fs::perms(0750));  // a replaced file keeps its mode
#endif
  EXPECT_EQ(ReadFileBytes(app / "temp/kvupdate.EXE"), "next updater");
  EXPECT_EQ(ReadFileBytes(docs / "README.TXT"), "read me");
}

// Nothing to install is a result of 0, not an error.
TEST_F(UnzipArchiveTest, ArchiveOfOnlyPassedOverEntriesInstallsNothing) {
  auto archive = ZipWithTool(tmp, "nothing.zip", {{"LICENSE", "x"}, {"setup.ini", "x"}, {"blank.txt", ""}});
  EXPECT_EQ(Unzip(archive), 0);
  EXPECT_THAT(FilesBelow(app), IsEmpty());
  EXPECT_THAT(FilesBelow(docs), IsEmpty());
}

// A repair's targets: the other entries are passed over, and an entry that is
// not the file recorded stops the batch before anything of it is placed.
TEST_F(UnzipArchiveTest, OnlyTheWantedEntriesAreTakenEachAgainstItsDigest) {
  tmp.Write("app/Main.exe", "damaged");
  auto archive = ZipWithTool(tmp, "release.zip",
                             {{"Main.exe", "program"}, {"Support.dll", "library"}, {"words.dat", "a b"}});
  // The map's keys must be spelled as the installer spells a target path, here with the trailing
  // delimiter of the program folder, so they are taken from its own function.
  const std::string program = InstalledPackageFile("Main.exe", targets),
                    words = InstalledPackageFile("words.dat", targets);
  // Support.dll has no digest here and is passed over, which leaves two of the three entries.
  targets.only_with_sha256 = {{program, Sha256Hex("program")}, {words, Sha256Hex("a b")}};
  EXPECT_EQ(Unzip(archive), 2);
  EXPECT_THAT(FilesBelow(app), ElementsAre("Main.exe"));
  EXPECT_EQ(ReadFileBytes(app / "Main.exe"), "program");
  EXPECT_THAT(FilesBelow(docs), ElementsAre("words.dat"));

  tmp.Write("app/Main.exe", "damaged");
  fs::remove(docs / "words.dat");
  // The digest of a text as long as the real one, "a b", so that the length cannot give the
  // difference away.
  targets.only_with_sha256[words] = Sha256Hex("b a");
  {
    // A bare batch, because UnzipArchive still places the files finished before an error, and
    // Main.exe would then be replaced. This batch is destroyed without being placed, before the
    // checks below.
    TPackageBatch batch(nullptr);
    EXPECT_THROW(batch.Unzip(archive.string(), targets, {}), std::runtime_error);
  }
  EXPECT_EQ(ReadFileBytes(app / "Main.exe"), "damaged");
  EXPECT_THAT(FilesBelow(docs), IsEmpty());
}

// Stored and deflated entries, with and without Zip64 headers, from both tools.
TEST_F(UnzipArchiveTest, ReadsStoredDeflatedAndZip64Entries) {
  // One entry that hardly compresses and one that compresses well, both far larger than the texts
  // of the other tests.
  const std::string program = RandomBytes(300000, 1), help = Text(1 << 20);
  struct Case {
    std::string name;
    std::vector<std::string> zip_options;
  } tool_cases[] = {{"deflate.zip", {}}, {"stored.zip", {"-0"}}, {"zip64.zip", {"-fz"}}};
  for (const auto& c : tool_cases) {
    SCOPED_TRACE(c.name);
    // Removes the files of the round before, which have the same bytes and would hide an archive
    // that installed nothing.
    fs::remove_all(app / "Main.exe"), fs::remove_all(docs / "Guide.txt");
    EXPECT_EQ(Unzip(ZipWithTool(tmp, c.name, {{"Main.exe", program}, {"Guide.txt", help}}, c.zip_options)),
              2);
    EXPECT_EQ(ReadFileBytes(app / "Main.exe"), program);
    EXPECT_EQ(ReadFileBytes(docs / "Guide.txt"), help);
  }
  for (const char* method : {"stored", "deflated"})
    for (const char* zip64 : {"false", "true"}) {
      SCOPED_TRACE(std::string(method) + " zip64=" + zip64);
      std::string name = std::string("py-") + method + zip64 + ".zip";
      // The second argument is a piece of JSON, pasted in as it stands, and "false" and "true"
      // become JSON literals in the same way.
      auto entry = [&](const char* entry_name, const char* data) {
        return std::string("{\"name\":\"") + entry_name + "\"," + data + ",\"method\":\"" + method +
               "\",\"zip64\":" + zip64 + "}";
      };
      auto archive = ZipWithPython(tmp, name,
                                   "{\"entries\":[" + entry("Tool.exe", "\"random\":200000") + "," +
                                       entry("Zeros.dat", "\"zeros\":500000") + "]}");
      EXPECT_EQ(Unzip(archive), 2);
      // The script makes up the random bytes, so the test knows their number but not their values.
      EXPECT_EQ(fs::file_size(app / "Tool.exe"), 200000u);
      EXPECT_EQ(ReadFileBytes(docs / "Zeros.dat"), std::string(500000, '\0'));
    }
}

// Entries under folders, duplicates and names that try to leave the folder all
// land on their bare name inside the target folder.
TEST_F(UnzipArchiveTest, UsesTheBareNameOfEveryEntry) {
  auto archive = ZipWithPython(tmp, "paths.zip", R"({"entries":[
      {"name":"bin/"},
      {"name":"bin/Tool.exe","text":"tool"},
      {"name":"help\\Guide.pdf","text":"guide","method":"stored"},
      {"name":"../../Escape.exe","text":"escape"},
      {"name":"/abs/Abs.dll","text":"abs"},
      {"name":".."},
      {"name":"a/.."},
      {"name":"Dup.txt","text":"first"},
      {"name":"sub/dup.txt","text":"other case"},
      {"name":"sub/Dup.txt","text":"second"}]})");
  // Seven of ten: "bin/", ".." and "a/.." leave no usable name. The three entries named Dup.txt in
  // some case count one by one, although they share files.
  EXPECT_EQ(Unzip(archive), 7);
  EXPECT_EQ(pumps, 10);
  EXPECT_THAT(FilesBelow(app), ElementsAre("Abs.dll", "Escape.exe", "Tool.exe"));
#ifdef _WIN32
  // Names that differ only in case are one file there.
  const std::vector<std::string> data_files = {"Dup.txt", "Guide.pdf"};
#else
  const std::vector<std::string> data_files = {"Dup.txt", "Guide.pdf", "dup.txt"};
#endif
  EXPECT_EQ(FilesBelow(docs), data_files);
  EXPECT_EQ(ReadFileBytes(docs / "Dup.txt"), "second");  // the later entry wins
  // Lists the whole scratch folder, so that a file landing beside the two targets would show. The
  // archive itself lies there too, but no staging folder, since the Python script needs none.
  std::vector<std::string> everything = {"app/Abs.dll", "app/Escape.exe", "app/Tool.exe", "paths.zip"};
  for (const std::string& name : data_files) everything.push_back("docs/" + name);
  // The data files were added after "paths.zip", while FilesBelow returns its names sorted.
  std::sort(everything.begin(), everything.end());
  EXPECT_EQ(FilesBelow(tmp.path()), everything);
}

TEST_F(UnzipArchiveTest, WithoutDataFolderOnlyProgramFilesAreInstalled) {
  // An empty data folder means that data files are passed over; they are neither an error nor
  // written to the working folder.
  targets.docs_folder.clear();
  auto archive = ZipWithTool(tmp, "r.zip", {{"Guide.txt", "g"}, {"Main.exe", "m"}, {"words.dat", "w"}});
  EXPECT_EQ(Unzip(archive), 1);
  EXPECT_THAT(FilesBelow(app), ElementsAre("Main.exe"));
  EXPECT_THAT(FilesBelow(docs), IsEmpty());
}

// Unlike the folder of an ordinary program, the "temp" folder is made along with its missing
// parents. The name matches in any case, and the file keeps the archive's spelling.
TEST_F(UnzipArchiveTest, OwnExecutableGoesIntoTempCreatedWithParents) {
  targets.app_folder = (tmp / "new/program").string();
  auto archive = ZipWithTool(tmp, "self.zip", {{"KVUPDATE.exe", "updater"}});
  EXPECT_EQ(Unzip(archive), 1);
  EXPECT_EQ(ReadFileBytes(tmp / "new/program/temp/KVUPDATE.exe"), "updater");
}

// The window's folders may change while messages are pumped; the archive in
// hand still goes where the folders pointed when it started.
TEST_F(UnzipArchiveTest, FolderChangedWhilePumpingCountsFromTheNextArchive) {
  auto archive = ZipWithTool(tmp, "two.zip", {{"One.exe", "1"}, {"Two.exe", "2"}});
  // The other folder exists, so a file sent there by mistake would be written and then missed
  // below, rather than fail for want of a folder.
  fs::create_directories(tmp / "elsewhere");
  // The callback changes the very object that was passed in, already at the first pump, so the
  // folders in use must be those read before it.
  EXPECT_EQ(
      UnzipArchive(archive.string(), targets, [&] { targets.app_folder = (tmp / "elsewhere").string(); }), 2);
  EXPECT_THAT(FilesBelow(app), ElementsAre("One.exe", "Two.exe"));
}

TEST_F(UnzipArchiveTest, UnreadableArchivesThrowWithTheReadersMessage) {
  tmp.Write("garbage.zip", RandomBytes(5000, 7));
  auto whole = ZipWithTool(tmp, "whole.zip", {{"Main.exe", RandomBytes(20000, 3)}});
  std::string bytes = ReadFileBytes(whole);
  // A zip archive keeps its directory at the end, so the first half has lost it and gets the same
  // message as garbage.
  tmp.Write("truncated.zip", bytes.substr(0, bytes.size() / 2));
  ZipWithTool(tmp, "encrypted.zip", {{"Main.exe", "secret program"}}, {"-P", "password"});
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {{"missing.zip", "No such file"},
               {"garbage.zip", "Not a zip archive"},
               {"truncated.zip", "Not a zip archive"},
               {"encrypted.zip", "password"}};
  for (const auto& c : cases) {
    try {
      Unzip(tmp / c.name);
      ADD_FAILURE() << c.name << " did not throw";
    } catch (const std::runtime_error& e) {
      // The message must name the archive as well as the reason, so that a user with several
      // packages can tell which one failed.
      EXPECT_THAT(e.what(), HasSubstr(c.name));
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
  EXPECT_THAT(FilesBelow(app), IsEmpty());
}

// Entry 1, counted from 0, is damaged: the entry before it stays installed, and the one after it
// is not reached. Both methods are tried because damaged data may fail to inflate, while stored
// data is merely copied.
TEST_F(UnzipArchiveTest, CorruptEntryThrowsAndKeepsWhatWasWrittenBefore) {
  for (const char* method : {"deflated", "stored"}) {
    SCOPED_TRACE(method);
    // The first round leaves First.exe behind, which would satisfy the check of the second.
    fs::remove_all(app), fs::create_directories(app);
    auto archive =
        ZipWithPython(tmp, std::string(method) + ".zip",
                      std::string(R"({"corrupt":1,"entries":[{"name":"First.exe","text":"first"},)") +
                          R"({"name":"Broken.exe","random":5000,"method":")" + method +
                          R"("},{"name":"Last.exe","text":"last"}]})");
    EXPECT_THROW(Unzip(archive), std::runtime_error);
    EXPECT_THAT(FilesBelow(app), ElementsAre("First.exe"));  // no half-written file, no temporary
  }
}

TEST_F(UnzipArchiveTest, MissingTargetFolderThrowsAndIsNotCreated) {
  auto archive = ZipWithTool(tmp, "r.zip", {{"Main.exe", "m"}});
  targets.app_folder = (tmp / "gone").string();
  try {
    Unzip(archive);
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& e) {
    // Compares with a portable condition, which the differing error codes of Windows and Unix both
    // match.
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    EXPECT_THAT(e.what(), HasSubstr(Utf8Path(tmp / "gone" / "Main.exe")));
  }
  EXPECT_FALSE(fs::exists(tmp / "gone"));
  // An empty program folder is no folder either: nothing goes to the root or the working folder.
  targets.app_folder.clear();
  EXPECT_THROW(Unzip(archive), std::system_error);
}

// Three kinds of false headers, each refused with its own message, then an honest archive as a
// control.
TEST_F(UnzipArchiveTest, ZipBombsAreRefusedWithoutExhaustingMemory) {
  // Headers that declare a terabyte: refused before anything is allocated.
  auto bomb = ZipWithPython(tmp, "bomb.zip",
                            R"({"bomb":{"name":"big.txt","zeros":1000000,"declared":1099511627776}})");
  // The declared size, 2 to the power of 40, appears in the message, which shows that the refusal
  // is about the size and not about the layout.
  EXPECT_THAT([&] { Unzip(bomb); }, ::testing::ThrowsMessage<std::runtime_error>(HasSubstr("1099511627776")));
  // Headers that declare far less than the entry inflates to: reading stops at the declared size.
  auto liar = ZipWithPython(tmp, "liar.zip", R"({"declare":{"index":0,"size":1000},"entries":[
      {"name":"big.txt","zeros":50000000}]})");
  EXPECT_THAT([&] { Unzip(liar); }, ::testing::ThrowsMessage<std::runtime_error>(HasSubstr("more data")));
  // Entries that share their compressed data: refused before anything is written.
  auto shared = ZipWithPython(tmp, "shared.zip", R"({"alias":{"index":1,"name":"Copy.exe"},"entries":[
      {"name":"First.exe","text":"first"},{"name":"Main.exe","random":5000}]})");
  // Copy.exe points at the data of Main.exe. Its 5000 random bytes count twice, about 10000 in
  // all, in an archive that holds them once. First.exe is sound and comes first, yet it is not
  // written either.
  EXPECT_THAT([&] { Unzip(shared); },
              ::testing::ThrowsMessage<std::runtime_error>(HasSubstr("than the archive holds")));
  EXPECT_THAT(FilesBelow(docs), IsEmpty());
  EXPECT_THAT(FilesBelow(app), IsEmpty());
  // The same handmade Zip64 layout with honest sizes is read.
  auto honest =
      ZipWithPython(tmp, "honest.zip", R"({"bomb":{"name":"big.txt","zeros":1000000,"declared":1000000}})");
  // Shows that the first refusal came from the declared size, since the same layout installs when
  // it tells the truth.
  EXPECT_EQ(Unzip(honest), 1);
  EXPECT_EQ(fs::file_size(docs / "big.txt"), 1000000u);
}

#ifndef _WIN32
// The bits come from the replaced file, else from an archive made on Unix,
// else the default; a program runs wherever it can be read; set-user-ID and
// the like are never taken from an archive.
TEST_F(UnzipArchiveTest, PermissionBitsFromTheReplacedFileOrTheArchive) {
  // Fixes the mask, so that the expected bits do not depend on the account that runs the tests.
  const mode_t old_umask = umask(022);
  using P = fs::perms;
  tmp.Write("app/Main.exe", "old"), fs::permissions(app / "Main.exe", P(0700));
  tmp.Write("docs/Notes.txt", "old"), fs::permissions(docs / "Notes.txt", P(0600));
  auto unix_made = ZipWithTool(tmp, "unix.zip",
                               {{"Tool.exe", "t"},
                                {"Setup.exe", "s"},
                                {"Run.dll", "r"},
                                {"Guide.txt", "g"},
                                {"Shared.dat", "d"},
                                {"Main.exe", "m"},
                                {"Notes.txt", "n"}},
                               {},
                               {{"Tool.exe", P(0700)},
                                {"Setup.exe", P(0644)},
                                {"Run.dll", P(04755)},
                                {"Guide.txt", P(0640)},
                                {"Shared.dat", P(0666)},
                                {"Main.exe", P(0644)},
                                {"Notes.txt", P(0644)}});
  EXPECT_EQ(Unzip(unix_made), 7);
  auto other = ZipWithPython(tmp, "other.zip", R"({"entries":[
      {"name":"Dos.exe","text":"x","dos":true},{"name":"Dos.txt","text":"x","dos":true},
      {"name":"NoMode.bpl","text":"x"},{"name":"NoMode.txt","text":"x"},
      {"name":"Secret.dat","text":"x","mode":384}]})");
  // JSON has no octal numbers: the mode 384 of Secret.dat is 0600.
  EXPECT_EQ(Unzip(other), 5);
  // The mask belongs to the whole process, so it is put back as soon as the files are written.
  umask(old_umask);
  // Setup.exe comes as 0644 and gains the right to run wherever it can be read, 0755. Run.dll
  // loses the set-user-ID bit of 04755. Shared.dat, 0666 without the mask's 022, becomes 0644.
  // Main.exe and Notes.txt keep the 0700 and 0600 of the files they replace. Entries without Unix
  // bits get 0755 as programs and 0644 as data.
  struct Case {
    fs::path file;
    int bits;
  } cases[] = {
      {app / "Tool.exe", 0700},   {app / "Setup.exe", 0755},   {app / "Run.dll", 0755},
      {docs / "Guide.txt", 0640}, {docs / "Shared.dat", 0644}, {app / "Main.exe", 0700},
      {docs / "Notes.txt", 0600}, {app / "Dos.exe", 0755},     {docs / "Dos.txt", 0644},
      {app / "NoMode.bpl", 0755}, {docs / "NoMode.txt", 0644}, {docs / "Secret.dat", 0600},
  };
  for (const auto& c : cases) EXPECT_EQ(fs::status(c.file).permissions(), P(c.bits)) << c.file.filename();
}
#endif

// A link already standing at "temp" is not followed: the updater's new copy
// is not written where the link points, and the entry fails as a write does.
TEST_F(UnzipArchiveTest, LinkAtTheTempFolderIsNotFollowed) {
  if (UnderWine()) GTEST_SKIP() << "Wine opens a link's target even when asked for the link itself";
  fs::create_directories(tmp / "outside");
  fs::create_directory_symlink(tmp / "outside", app / "temp");
  // Main.exe comes first, so that there is a finished file when the updater's entry fails.
  auto archive = ZipWithTool(tmp, "self.zip", {{"Main.exe", "main"}, {"KVUpdate.exe", "updater"}});
  try {
    Unzip(archive);
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::too_many_symbolic_link_levels);
    EXPECT_THAT(e.what(), HasSubstr(Utf8Path(fs::path("temp") / "KVUpdate.exe")));
  }
  EXPECT_TRUE(fs::is_empty(tmp / "outside"));
  EXPECT_EQ(ReadFileBytes(app / "Main.exe"), "main");  // written before the error, stays
}

// However the entries compress, one archive writes no more than its limit.
TEST_F(UnzipArchiveTest, TotalWrittenByOneArchiveIsBounded) {
  const std::string six_hundred(600, 'x');
  auto archive = ZipWithTool(tmp, "two.zip", {{"First.exe", six_hundred}, {"Second.exe", six_hundred}});
  // The limit counts unpacked bytes, 600 + 600, and may be reached exactly; packed, the repeated
  // letter takes far less.
  targets.archive_byte_limit = 1200;  // exactly enough
  EXPECT_EQ(Unzip(archive), 2);
  fs::remove_all(app), fs::create_directories(app);
  // The first entry leaves 1199 - 600 = 599 bytes, one too few for the second. The sizes are
  // weighed entry by entry, so the first file is already finished and stays.
  targets.archive_byte_limit = 1199;
  EXPECT_THAT([&] { Unzip(archive); }, ::testing::ThrowsMessage<std::runtime_error>(
                                           HasSubstr("declares 600 bytes, more than the 599")));
  EXPECT_THAT(FilesBelow(app), ElementsAre("First.exe"));
}

TEST_F(UnzipArchiveTest, SymbolicLinkEntryIsRefusedAndNoLinkIsMade) {
  // The name is that of a program, so it is the link mark, not the extension, that keeps the entry
  // out. A link's text is its target.
  auto archive = ZipWithPython(tmp, "link.zip",
                               R"({"entries":[{"name":"Main.exe","text":"/etc/passwd","symlink":true}]})");
  EXPECT_THAT([&] { Unzip(archive); },
              ::testing::ThrowsMessage<std::runtime_error>(HasSubstr("symbolic link")));
  EXPECT_THAT(FilesBelow(app), IsEmpty());
}

// A release's packages through one batch: nothing replaces its target until
// the batch is placed, so a run cut off before leaves the old release whole.
TEST_F(UnzipArchiveTest, PackagesOfOneBatchArePlacedTogetherAndTheLaterWins) {
  tmp.Write("app/Shared.dll", "old");
  auto first = ZipWithTool(tmp, "first.zip", {{"Shared.dll", "from the first"}, {"One.exe", "1"}});
  auto second = ZipWithTool(tmp, "second.zip", {{"Shared.dll", "from the second"}, {"Two.exe", "2"}});
  std::vector<std::vector<std::string>> placings;
  // Keeps the paths of every call, to show below how often the batch reports and what.
  TPackageBatch batch([&](const std::vector<std::string>& paths) { placings.push_back(paths); });
  EXPECT_EQ(batch.Unzip(first.string(), targets, {}), 2);
  EXPECT_EQ(batch.Unzip(second.string(), targets, {}), 2);
  // Where files cannot be made without a name (Windows), they wait under temporary names.
  EXPECT_FALSE(fs::exists(app / "One.exe"));
  EXPECT_FALSE(fs::exists(app / "Two.exe"));
  EXPECT_EQ(ReadFileBytes(app / "Shared.dll"), "old");
  batch.Place();
  EXPECT_THAT(FilesBelow(app), ElementsAre("One.exe", "Shared.dll", "Two.exe"));
  EXPECT_EQ(ReadFileBytes(app / "Shared.dll"), "from the second");
  // One report for the whole batch, with 2 + 2 = 4 paths although three files result. The
  // assertion ends the test before an empty list would be indexed.
  ASSERT_EQ(placings.size(), 1u);
  EXPECT_EQ(placings[0].size(), 4u);
}

// InstallAndPlace runs the given work and, when it throws, still places the files finished so far
// before letting the exception through. Good.exe is there, and so is First.exe, which precedes the
// damaged entry in the broken package.
TEST_F(UnzipArchiveTest, BatchStoppedByABrokenPackageInstallsWhatWasFinished) {
  auto good = ZipWithTool(tmp, "good.zip", {{"Good.exe", "good"}});
  auto broken = ZipWithPython(tmp, "broken.zip",
                              R"({"corrupt":1,"entries":[{"name":"First.exe","text":"first"},)"
                              R"({"name":"Broken.exe","random":5000,"method":"deflated"}]})");
  TPackageBatch batch(nullptr);
  EXPECT_THROW(batch.InstallAndPlace([&] {
    return batch.Unzip(good.string(), targets, {}) + batch.Unzip(broken.string(), targets, {});
  }),
               std::runtime_error);
  EXPECT_THAT(FilesBelow(app), ElementsAre("First.exe", "Good.exe"));
}

// A rebuilt package copies its unchanged files from where they are installed:
// a package before it in the batch has put its own there first.
TEST_F(UnzipArchiveTest, RebuiltPackageInABatchCopiesWhatThePackagesBeforeItInstalled) {
  tmp.Write("app/Shared.dll", "old");
  auto full = ZipWithTool(tmp, "full.zip", {{"Shared.dll", "new"}});
  const fs::path rebuilt = tmp / "delta.zip.rebuilt";
  tmp.Write("delta.zip.rebuilt/Changed.exe", "changed");
  // The index names Shared.dll, which is absent from the rebuilt folder and must come from the
  // program folder, and Changed.exe, which lies beside the index.
  tmp.Write("delta.zip.rebuilt/" + std::string(kRebuiltIndexName), "U Shared.dll\nC Changed.exe\n");
  TPackageBatch batch(nullptr);
  EXPECT_EQ(batch.InstallAndPlace([&] {
    return batch.Unzip(full.string(), targets, {}) + batch.InstallRebuilt(rebuilt.string(), targets, {});
  }),
            3);
  // Had the copy been taken before the full package's file was in place, it would hold "old" and,
  // being the later one, would have won.
  EXPECT_EQ(ReadFileBytes(app / "Shared.dll"), "new");
  EXPECT_EQ(ReadFileBytes(app / "Changed.exe"), "changed");
  // The rebuilt folder is used up by the installation.
  EXPECT_FALSE(fs::exists(rebuilt));
}

}  // namespace
