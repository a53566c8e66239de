/*
 * Checks ExtractCabinet on cabinets built by gcab in a temporary folder, and on copies whose bytes
 * are patched to hold what gcab would not write. CabinetTest sets the time zone of the process,
 * and MakeCabinet gives its sources one known time, so the expected file times can be worked out
 * in advance. After an extraction, Tree reads the target folder into a map and SameTree compares
 * it with the sources, which also brings leftover temporary files to light. EntryOffset finds the
 * directory entry to patch, and its offsets hold as long as a patch keeps the length. Some tests
 * let cabextract unpack the same cabinet for comparison; the mapping of stored names is also
 * tested directly, without a cabinet.
 */
#include "engine/cabinet/CabinetExtraction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <ctime>
#ifdef _WIN32
#include <sys/utime.h>
#endif
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/cabinet/CabinetEntry.h"
#include "tests/support/ChildTempWriter.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Central European time, summer time in June: two hours ahead of UTC.
constexpr const char* kLocalZone = "CET-1CEST,M3.5.0,M10.5.0/3";
// 2021-06-15 08:20:31 UTC; cabinets keep even seconds.
constexpr time_t kSourceTime = 1623745231;
// The second 31 is cut to 30, and the stored 08:20:30 has no zone. Read as local summer time it is
// 06:20:30 UTC, 7200 seconds earlier.
constexpr time_t kStoredAsLocal = kSourceTime - 1 - 2 * 3600;

// The name is relative and serves three times: as the path of the source file, as the argument for
// gcab and as the key expected from Tree.
struct Source {
  std::string name;  // with '/' between folders
  std::string bytes;
};

// The constant seed gives the same bytes on each call, so expected contents can be made again
// instead of kept. Shorter results are the beginning of longer ones. Random bytes hardly compress,
// so large entries stay large with MSZIP too.
std::string RandomBytes(size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (char& c : s) c = char(gen());
  return s;
}

#ifdef _WIN32
// A file that cannot be read gives -1, which no test expects as a time, so the comparison fails
// instead of passing by accident.
time_t ModTime(const fs::path& p) {
  struct _stat64 st {};
  return _wstat64(p.c_str(), &st) == 0 ? time_t(st.st_mtime) : -1;
}

// The tools run on the Linux side, but Wine shows the file times as Linux has them.
void SetModTime(const fs::path& p, time_t t) {
  struct __utimbuf64 times {
    t, t
  };
  ASSERT_EQ(_wutime64(p.c_str(), &times), 0);
}
#else
// Gives -1 for a file that is not there, as the Windows version does.
time_t ModTime(const fs::path& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 ? st.st_mtime : -1;
}

// Sets access and modification time alike, with no fraction of a second. A failed ASSERT ends only
// this helper; the calling test goes on, marked as failed.
void SetModTime(const fs::path& p, time_t t) {
  timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}
#endif

// Every regular file below `root`, by relative path, with its contents.
std::map<std::string, std::string> Tree(const fs::path& root) {
  // Names use '/' on both systems, so they can be compared with Source names. Folders alone leave
  // no trace in the map, and links to folders are not entered. A root that does not exist gives an
  // empty map, where the iterator would throw.
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).generic_string()] = ReadFileBytes(e.path());
  return files;
}

// Names missing or extra, and files whose bytes differ, without printing the bytes.
::testing::AssertionResult SameTree(const std::map<std::string, std::string>& actual,
                                    const std::map<std::string, std::string>& expected) {
  // Goes through both maps: the first loop finds expected files that are absent or different, the
  // second finds files nobody expected, such as a temporary file left behind.
  std::string problems;
  for (const auto& [name, bytes] : expected) {
    auto it = actual.find(name);
    if (it == actual.end())
      problems += " missing " + name + ";";
    else if (it->second != bytes)
      problems += " " + name + " differs (" + std::to_string(it->second.size()) + " bytes);";
  }
  for (const auto& entry : actual)
    if (!expected.count(entry.first)) problems += " extra " + entry.first + ";";
  if (problems.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << problems;
}

class CabinetTest : public ::testing::Test {
 protected:
  // Without gcab the ASSERT fails and the test body does not run. The zone must be set before any
  // extraction, as local times are worked out in it; tzset makes the C library take up the new
  // value.
  void SetUp() override {
    ASSERT_TRUE(HaveProgram("gcab"));
#ifdef _WIN32
    _putenv_s("TZ", kLocalZone);
    _tzset();
#else
    setenv("TZ", kLocalZone, 1);
    tzset();
#endif
  }

  // A cabinet made by gcab, run in UTC so that it stores the sources' UTC
  // wall-clock time whichever zone it would otherwise use.
  fs::path MakeCabinet(const std::vector<Source>& sources, bool mszip, const std::string& name = "test.cab") {
    // The source folder carries the cabinet's name, so two cabinets made in one test do not mix
    // their files.
    fs::path src = dir_ / ("src-" + name);
    std::vector<std::string> args = {"env", "TZ=UTC0", "gcab", "-c"};
    if (mszip) args.push_back("-z");
    args.push_back((dir_ / name).string());
    for (const auto& s : sources) {
      // The time is set after the contents are written, since writing would change it again.
      SetModTime(dir_.Write(("src-" + name) + "/" + s.name, s.bytes), kSourceTime);
      args.push_back(s.name);
    }
    // Run inside the source folder, so that the relative names are found and stored as they are. A
    // failure is recorded with the tool's output, but the path is returned all the same.
    auto r = RunCommand(args, src.string());
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return dir_ / name;
  }

  TempDir dir_;
};

// Offset of the index-th CFFILE entry (no reserved areas, as gcab writes them).
size_t EntryOffset(const std::string& cab, int index) {
  // Bytes 16 to 19 of the header hold the offset of the first entry, lowest byte first. The casts
  // to uint8_t keep bytes above 127 from turning negative and spoiling the sum.
  size_t off =
      uint8_t(cab[16]) | uint8_t(cab[17]) << 8 | uint8_t(cab[18]) << 16 | size_t(uint8_t(cab[19])) << 24;
  // An entry is 16 fixed bytes and a name ending in a null, so the next one starts after that
  // null: a.txt takes 16 + 5 + 1 = 22 bytes. An index equal to the number of entries gives the end
  // of the list.
  for (int i = 0; i < index; ++i) off = cab.find('\0', off + 16) + 1;
  return off;
}

// Writes the low byte first, as cabinets store numbers, over two bytes that must already exist.
// 21409, or 0x53A1, becomes A1 53.
void PutU16(std::string& s, size_t at, unsigned v) {
  s[at] = char(v & 0xFF);
  s[at + 1] = char(v >> 8);
}

// The order matters: a.txt comes first and the large c.bin last. Tests that cut the data or block
// a folder expect a.txt to be written before the failure.
const std::vector<Source> kSources = {
    {"a.txt", "first file\n"},
    {"sub/b.txt", "second file, in a folder\n"},
    {"sub/deeper/c.bin", RandomBytes(100000)},  // several data blocks
};

std::map<std::string, std::string> SourceTree() {
  std::map<std::string, std::string> tree;
  for (const auto& s : kSources) tree[s.name] = s.bytes;
  return tree;
}

TEST_F(CabinetTest, WritesEveryFileWithItsFoldersAndLocalTimeLikeCabextract) {
  ASSERT_TRUE(HaveProgram("cabextract"));
  for (bool mszip : {false, true}) {
    SCOPED_TRACE(mszip ? "MSZIP" : "stored");
    fs::path cab = MakeCabinet(kSources, mszip, mszip ? "zip.cab" : "plain.cab");
    // Neither of the two folders exists and the name has blanks, so the extraction has to create
    // the whole path.
    fs::path target = dir_ / (mszip ? "zip" : "plain") / "not yet there";
    ASSERT_EQ(ExtractCabinet(cab.string(), target.string() + "/"), 0);
    EXPECT_TRUE(SameTree(Tree(target), SourceTree()));
    for (const auto& s : kSources) EXPECT_EQ(ModTime(target / s.name), kStoredAsLocal) << s.name;

    // cabextract serves as a second opinion on contents and times, unpacking into a folder of its
    // own.
    fs::path peer = dir_ / (mszip ? "zip-peer" : "plain-peer");
    // In the zone of this test, also where the tool runs apart from it.
    auto r = RunCommand(
        {"env", std::string("TZ=") + kLocalZone, "cabextract", "-q", "-d", peer.string(), cab.string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(SameTree(Tree(peer), Tree(target)));
    for (const auto& s : kSources) EXPECT_EQ(ModTime(peer / s.name), ModTime(target / s.name)) << s.name;
  }
}

// Entries are unpacked ahead of their writing in blocks of a few hundred KiB:
// many small entries share a block, a large one spans several, an empty one
// has no bytes at all.
std::vector<Source> ManySources() {
  // The order is relied on elsewhere: exactly two entries come before the first one below many/.
  std::vector<Source> sources = {{"first/empty.txt", ""}, {"first/large.bin", RandomBytes(1300000)}};
  // Lengths vary from 1 byte to a few thousand. For i = 200 the text is 7400 % 5000 = 2400 letters
  // and the three digits, 2403 bytes. The number at the end tells apart files that share a letter.
  for (int i = 0; i < 300; ++i)
    sources.push_back({"many/" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".txt",
                       std::string(size_t(i) * 37 % 5000, char('a' + i % 26)) + std::to_string(i)});
  // Without the substr these bytes would equal the beginning of first/large.bin, and a mix-up of
  // the two could go unnoticed.
  sources.push_back({"last/large-again.bin", RandomBytes(700000).substr(1)});
  return sources;
}

TEST_F(CabinetTest, ManyEntriesAndEntriesLargerThanAnUnpackedBlockAreWrittenWhole) {
  const std::vector<Source> sources = ManySources();
  for (bool mszip : {false, true}) {
    SCOPED_TRACE(mszip ? "MSZIP" : "stored");
    fs::path cab = MakeCabinet(sources, mszip, mszip ? "zip.cab" : "plain.cab");
    fs::path target = dir_ / (mszip ? "zip" : "plain");
    ASSERT_EQ(ExtractCabinet(cab.string(), target.string() + "/"), 0);
    // Built from the same list that made the cabinet, so an entry that is cut, swapped or left out
    // shows up in the comparison.
    std::map<std::string, std::string> expected;
    for (const auto& source : sources) expected[source.name] = source.bytes;
    EXPECT_TRUE(SameTree(Tree(target), expected));
    for (const auto& source : sources)
      EXPECT_EQ(ModTime(target / source.name), kStoredAsLocal) << source.name;
  }
}

TEST_F(CabinetTest, ReplacesExistingFilesWithoutLeavingTemporaries) {
  fs::path cab = MakeCabinet(kSources, true);
  // The old file is longer than the new one, so contents written over it without cutting it would
  // leave a tail that the comparison finds.
  dir_.Write("out/sub/b.txt", "old contents that are longer than the new ones\n");
  ASSERT_EQ(ExtractCabinet(cab.string(), (dir_ / "out/").string()), 0);
  EXPECT_TRUE(SameTree(Tree(dir_ / "out"), SourceTree()));
}

TEST_F(CabinetTest, EmptyTargetMeansTheCurrentFolder) {
  fs::path cab = MakeCabinet(kSources, false);
  fs::create_directory(dir_ / "cwd");
  fs::path before = fs::current_path();
  // The current folder belongs to the whole process, so it is put back before the result is
  // checked.
  fs::current_path(dir_ / "cwd");
  int result = ExtractCabinet(cab.string(), "");
  fs::current_path(before);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(SameTree(Tree(dir_ / "cwd"), SourceTree()));
}

// A cabinet date keeps the years since 1980 above bit 9, the month above bit 5 and the day below.
// (41 << 9) | (13 << 5) | 1 is thus day 1 of month 13 in 2021, which no calendar has.
TEST_F(CabinetTest, StoredTimeZeroOrImpossibleGivesTheTimeOfWriting) {
  struct Case {
    const char* what;
    unsigned date, time;
  } cases[] = {
      {"date and time 0", 0, 0},
      {"month 13", (41u << 9) | (13u << 5) | 1u, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path cab = MakeCabinet({{"a.txt", "x"}}, false);
    std::string bytes = ReadFileBytes(cab);
    // Within an entry the date is at offset 10 and the time at offset 12, two bytes each.
    PutU16(bytes, EntryOffset(bytes, 0) + 10, c.date);
    PutU16(bytes, EntryOffset(bytes, 0) + 12, c.time);
    dir_.Write("patched.cab", bytes);
    // Taken anew in each round, as both rounds write now/a.txt; the file's time must lie between
    // this moment and the one after the extraction.
    time_t before = time(nullptr);
    ASSERT_EQ(ExtractCabinet((dir_ / "patched.cab").string(), (dir_ / "now/").string()), 0);
    time_t written = ModTime(dir_ / "now/a.txt");
    EXPECT_GE(written, before);
    EXPECT_LE(written, time(nullptr));
  }
}

// Each entry gets its own stored time, whatever the entries before it had.
TEST_F(CabinetTest, EachEntryGetsItsOwnStoredTime) {
  // These pack a date and a time as cabinets store them. Seconds are halved to fit five bits, so
  // only even ones survive: 30 is stored as 15 and read back as 30.
  auto dos_date = [](unsigned y, unsigned m, unsigned d) { return ((y - 1980) << 9) | (m << 5) | d; };
  auto dos_time = [](unsigned h, unsigned m, unsigned s) { return (h << 11) | (m << 5) | (s / 2); };
  // One wall-clock time on two dates: 10:20:30 is 08:20:30 UTC in June, two hours behind, and
  // 09:20:30 UTC in January, one hour behind. An offset kept from the previous entry would
  // therefore show.
  const unsigned summer = dos_date(2021, 6, 15), winter = dos_date(2021, 1, 10), at = dos_time(10, 20, 30);
  // Neighbouring rows are chosen to differ: winter follows summer, an impossible date follows a
  // good one, and a good one follows that. The time of one entry carried over to the next gives a
  // wrong value somewhere.
  struct Case {
    const char* name;
    unsigned date, time;
    time_t expected;  // 0: the time of writing
  } cases[] = {
      {"a.txt", summer, at, 1623745230},  // 08:20:30 UTC
      {"b.txt", summer, at, 1623745230},
      {"c.txt", winter, at, 1610270430},               // 09:20:30 UTC
      {"d.txt", (41u << 9) | (13u << 5) | 1u, at, 0},  // month 13
      {"e.txt", summer, at, 1623745230},
      {"f.txt", 0, 0, 0},
  };
  std::vector<Source> sources;
  for (const Case& c : cases) sources.push_back({c.name, c.name});
  std::string bytes = ReadFileBytes(MakeCabinet(sources, false));
  // Entries are in the order in which the sources were given to gcab, so index i is row i. The
  // patches keep all lengths, so the offsets of later entries do not move.
  for (int i = 0; i < int(std::size(cases)); ++i) {
    PutU16(bytes, EntryOffset(bytes, i) + 10, cases[i].date);
    PutU16(bytes, EntryOffset(bytes, i) + 12, cases[i].time);
  }
  dir_.Write("times.cab", bytes);
  const time_t before = time(nullptr);
  ASSERT_EQ(ExtractCabinet((dir_ / "times.cab").string(), (dir_ / "times/").string()), 0);
  for (const Case& c : cases) {
    const time_t written = ModTime(dir_ / "times" / c.name);
    if (c.expected)
      EXPECT_EQ(written, c.expected) << c.name;
    else
      EXPECT_TRUE(written >= before && written <= time(nullptr)) << c.name;
  }
}

// The last row keeps 70 bytes. The header takes 36 and the three entries 22 + 26 + 33 = 81, so the
// list cannot be complete by then.
TEST_F(CabinetTest, NonCabinetsFailAndWriteNothing) {
  std::string cab = ReadFileBytes(MakeCabinet(kSources, false));
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"text", "just some text that happens to be called .cab\n"},
      {"empty file", ""},
      {"signature only", "MSCF"},
      {"directory cut short", cab.substr(0, 70)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path file = dir_.Write("bad.cab", c.bytes);
    EXPECT_EQ(ExtractCabinet(file.string(), (dir_ / "bad-out/").string()), -1);
    // Not even the target folder may appear: the list must be found good before anything is
    // created.
    EXPECT_FALSE(fs::exists(dir_ / "bad-out"));
  }
  EXPECT_EQ(ExtractCabinet((dir_ / "missing.cab").string(), (dir_ / "bad-out/").string()), -1);
  EXPECT_FALSE(fs::exists(dir_ / "bad-out"));
}

TEST_F(CabinetTest, DataCutShortFailsAndKeepsTheOldFile) {
  std::string cab = ReadFileBytes(MakeCabinet(kSources, false));
  // The data of c.bin comes last and is 100000 bytes long, stored without compression, so leaving
  // out the final 5000 bytes damages that file alone.
  fs::path cut = dir_.Write("cut.cab", cab.substr(0, cab.size() - 5000));  // inside c.bin
  dir_.Write("out/sub/deeper/c.bin", "old");
  EXPECT_EQ(ExtractCabinet(cut.string(), (dir_ / "out/").string()), -1);
  auto tree = Tree(dir_ / "out");
  EXPECT_EQ(tree["a.txt"], kSources[0].bytes);  // written before the failure, stays
  // The new contents take the place of a file only once they are complete.
  EXPECT_EQ(tree["sub/deeper/c.bin"], "old");
  // The three files of the cabinet and nothing else, so the unfinished c.bin left no temporary
  // file.
  EXPECT_EQ(tree.size(), 3u);
}

// Listed against the order of their data, entries are still written whole.
TEST_F(CabinetTest, EntriesListedAgainstTheirDataOrder) {
  ASSERT_TRUE(HaveProgram("cabextract"));
  std::string bytes = ReadFileBytes(MakeCabinet(kSources, true));
  // The second offset, with the number of entries as index, is the end of the last entry; the two
  // together enclose the whole list.
  size_t first = EntryOffset(bytes, 0), end = EntryOffset(bytes, int(kSources.size()));
  std::string reversed;
  // Each slice is a complete entry with its own size and data offset, so it still points to its
  // own bytes after the move. Only the order of the list changes.
  for (int i = int(kSources.size()) - 1; i >= 0; --i)
    reversed += bytes.substr(EntryOffset(bytes, i), EntryOffset(bytes, i + 1) - EntryOffset(bytes, i));
  // The reversed list is as long as the old one, so the data behind it stays where the header
  // says.
  bytes.replace(first, end - first, reversed);
  fs::path cab = dir_.Write("reversed.cab", bytes);
  ASSERT_EQ(ExtractCabinet(cab.string(), (dir_ / "out/").string()), 0);
  EXPECT_TRUE(SameTree(Tree(dir_ / "out"), SourceTree()));
  ASSERT_EQ(RunCommand({"cabextract", "-q", "-d", (dir_ / "peer").string(), cab.string()}).exit_code, 0);
  EXPECT_TRUE(SameTree(Tree(dir_ / "peer"), SourceTree()));
}

// A name is patched in place over a placeholder of the same length.
TEST_F(CabinetTest, EntriesNamedOutsideTheTargetAreRefused) {
  fs::path outside = dir_ / "outside-evil";
  // The same absolute path is tried with backslashes and, as outside.string(), in the system's own
  // form.
  std::string absolute = outside.string();
  for (char& c : absolute)
    if (c == '/') c = '\\';
  const std::string names[] = {"..\\outside-evil", absolute, outside.string(), "C:\\evil",
                               "a\\..\\..\\outside-evil"};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    // The same length keeps the offsets of the entries and data behind the name valid once the
    // name is replaced.
    std::string placeholder(name.size(), 'z');
    fs::path cab = MakeCabinet({{"ok.txt", "fine"}, {placeholder, "evil"}}, false, "evil.cab");
    std::string bytes = ReadFileBytes(cab);
    // The null is part of the search, so the match is the complete name in the entry list.
    size_t at = bytes.find(placeholder + '\0');
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, name.size(), name);
    dir_.Write("evil.cab", bytes);

    fs::path target = dir_ / "in" / "target";
    // ok.txt is listed first, so it is written and stays although the result is -1.
    EXPECT_EQ(ExtractCabinet((dir_ / "evil.cab").string(), target.string() + "/"), -1);
    EXPECT_EQ(Tree(target), (std::map<std::string, std::string>{{"ok.txt", "fine"}}));
    // The names with ".." would end up at in/outside-evil, next to the target, so the folder above
    // it must hold nothing but ok.txt. The absolute names are covered by the check of outside.
    EXPECT_EQ(Tree(dir_ / "in").size(), 1u);
    EXPECT_FALSE(fs::exists(outside));
    // The next name has to start without the ok.txt of this round.
    fs::remove_all(dir_ / "in");
  }
}

// Two entries claiming the same stored bytes would let a small cabinet write
// far more than it holds.
TEST_F(CabinetTest, EntriesSharingStoredBytesAreRefusedBeforeWriting) {
  fs::path cab = MakeCabinet({{"a.txt", "0123456789"}, {"b.txt", "abcdefghij"}}, true);
  std::string bytes = ReadFileBytes(cab);
  size_t second = EntryOffset(bytes, 1);
  // Offset 4 of an entry holds where its data begins in the unpacked folder. For b.txt that was
  // 10, after the ten bytes of a.txt; zero makes both claim bytes 0 to 9.
  bytes.replace(second + 4, 4, std::string(4, '\0'));  // b.txt now starts where a.txt does
  dir_.Write("overlap.cab", bytes);
  EXPECT_EQ(ExtractCabinet((dir_ / "overlap.cab").string(), (dir_ / "out/").string()), -1);
  // Unlike a refused name, which comes up after earlier entries were written, an overlap is found
  // before the first file, so there is no target folder.
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

#ifndef _WIN32  // links are a privilege there
// A link already standing at an inner folder is not followed: the entries
// below it fail, nothing is written where it points, and what came before stays.
TEST_F(CabinetTest, LinkAtAnInnerFolderIsNotFollowed) {
  fs::path cab = MakeCabinet(kSources, true);
  for (const char* link : {"sub", "sub/deeper"}) {
    SCOPED_TRACE(link);
    fs::path target = dir_ / "target", outside = dir_ / "outside";
    // Both rounds use the same folders, so the files and the link of the first are cleared away.
    fs::remove_all(target), fs::remove_all(outside);
    fs::create_directories(outside);
    // Makes the real folders above the link: for "sub" just the target, for "sub/deeper" also a
    // true sub, so the link stands one level further down.
    fs::create_directories((target / link).parent_path());
    fs::create_directory_symlink(outside, target / link);
    EXPECT_EQ(ExtractCabinet(cab.string(), target.string() + "/"), -1);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(ReadFileBytes(target / "a.txt"), kSources[0].bytes);
    // The link itself must also survive, neither removed nor replaced by a folder.
    EXPECT_TRUE(fs::is_symlink(target / link));
  }
}

// A failure to write one entry stops the unpacking that ran ahead of it,
// however much of the cabinet is left.
TEST_F(CabinetTest, AFailureEarlyInALargeCabinetStopsTheUnpacking) {
  fs::path cab = MakeCabinet(ManySources(), true);
  fs::path target = dir_ / "target", outside = dir_ / "outside";
  fs::create_directories(outside);
  fs::create_directories(target / "first");
  // The link stands where the third entry needs a folder, so the failure comes while almost the
  // whole list is still ahead.
  fs::create_directory_symlink(outside, target / "many");
  EXPECT_EQ(ExtractCabinet(cab.string(), target.string() + "/"), -1);
  EXPECT_TRUE(fs::is_empty(outside));
  auto tree = Tree(target);
  // The size is checked before the lookup below, because operator[] would add an entry that is
  // absent.
  EXPECT_EQ(tree.size(), 2u);  // the two entries before the link
  EXPECT_EQ(tree["first/large.bin"].size(), 1300000u);
}
#endif

// What killed writers left in the folders the cabinet writes into is removed;
// the file of a writer that still lives is not.
TEST_F(CabinetTest, RemovesStaleTemporariesOfTheFoldersItWritesInto) {
  fs::path cab = MakeCabinet(kSources, false);
  fs::path out = dir_ / "out";
  // Made beforehand, as the writers' temporary files are to lie in the folders where the
  // extraction will write.
  fs::create_directories(out / "sub/deeper");
  // Two writers are killed, one in the top folder and one further down, to show that each folder
  // written into is cleared. The third goes on living and has the same target as an entry of the
  // cabinet.
  TChildTempWriter killed_top(out / "a.txt"), killed_inner(out / "sub/deeper/c.bin"), live(out / "sub/b.txt");
  killed_top.Kill();
  killed_inner.Kill();
  ASSERT_EQ(ExtractCabinet(cab.string(), out.string() + "/"), 0);
  EXPECT_FALSE(fs::exists(killed_top.temp()));
  EXPECT_FALSE(fs::exists(killed_inner.temp()));
  auto tree = Tree(out);
  // Erasing gives 1 only if the living writer's file is still there. With it out of the map, the
  // rest must be exactly the sources, b.txt among them.
  EXPECT_EQ(tree.erase(fs::relative(live.temp(), out).generic_string()), 1u);
  EXPECT_TRUE(SameTree(tree, SourceTree()));
}

// Backslashes become '/', and ".." is refused only as a whole component, so "..a" and "b.." pass.
// Absolute names, drive letters, empty names and names whose last component is empty or "." give
// no path, while a "." further up is kept as it is.
TEST(CabinetEntryName, MapsStoredNamesBelowTheTarget) {
  struct Case {
    std::string stored;
    bool utf8;
    std::optional<std::string> path;
  } cases[] = {
      {"a.txt", false, "a.txt"},
      {"sub\\deeper\\c.bin", false, "sub/deeper/c.bin"},
      {"sub/b.txt", false, "sub/b.txt"},
      {"..a\\b..", false, "..a/b.."},
      {"\xC3\xBC.txt", true, "\xC3\xBC.txt"},
      {"\xC3\xBC.txt", false, "\xC3\xBC.txt"},              // valid UTF-8 without the flag
      {"\xFC\x80.txt", false, "\xC3\xBC\xE2\x82\xAC.txt"},  // Windows-1252
      {"..", false, std::nullopt},
      {"a\\..\\b", false, std::nullopt},
      {"a/..", false, std::nullopt},
      {"\\abs", false, std::nullopt},
      {"/abs", false, std::nullopt},
      {"c:rel", false, std::nullopt},
      {"", false, std::nullopt},
      {"sub\\", false, std::nullopt},
      {"sub\\.", false, std::nullopt},
      {"sub\\.\\x", false, "sub/./x"},
  };
  for (const auto& c : cases) EXPECT_EQ(EntryRelativePath(c.stored, c.utf8), c.path) << c.stored;
}

TEST_F(CabinetTest, Utf8NamesFromGcab) {
  // Follows a name outside ASCII through the whole way, from gcab's entry to the file on disk.
  fs::path cab = MakeCabinet({{"sub/gr\xC3\xBC\xC3\x9F.txt", "hi"}}, false);
  ASSERT_EQ(ExtractCabinet(cab.string(), (dir_ / "out/").string()), 0);
  // PathFromUtf8 is needed for the comparison on Windows, where a path made from a plain string is
  // read in the system's code page.
  EXPECT_EQ(ReadFileBytes(dir_.path() / PathFromUtf8("out/sub/gr\xC3\xBC\xC3\x9F.txt")), "hi");
}

}  // namespace
