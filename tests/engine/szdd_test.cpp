#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/cabinet/SzddEncoder.h"
#include "engine/cabinet/SzddExpand.h"
#include "platform/PathText.h"
#include "platform/ProcessInfo.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(gen());
  return s;
}

// Repeats of one 18-byte pattern at distances around the reach of the ring
// buffer, so that matches at and past its edge are tried.
std::string RepeatsAtWindowEdge() {
  std::string pattern = RandomBytes(18, 1), data;
  unsigned seed = 2;
  for (size_t distance : {4077, 4078, 4079, 4095, 4096, 4097})
    data += pattern + RandomBytes(distance - pattern.size(), seed++) + pattern;
  return data;
}

std::string ProgramBytes() {
  std::string exe = ReadFileBytes(OwnExecutablePath());
  return exe.substr(0, 300000);
}

// Compares without printing megabytes of bytes on failure.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure()
         << actual.size() << " bytes instead of " << expected.size() << ", first difference at " << at;
}

// msexpand reading standard input writes the expanded bytes to standard output.
std::string MsExpand(const fs::path& file, const fs::path& out) {
  auto r = RunCommand({"sh", "-c", "msexpand < \"$0\" > \"$1\"", file.string(), out.string()});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  return ReadFileBytes(out);
}

std::vector<std::string> Files(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SzddEncoder, RoundTripsThroughLibmspackAndMsexpand) {
  ASSERT_TRUE(HaveProgram("msexpand"));
  struct Case {
    std::string what;
    std::string data;
  };
  std::vector<Case> cases = {
      {"empty", ""},
      {"one byte", "a"},
      {"under 16 bytes", "short input 15b"},
      {"blanks, matching the ring's initial blanks", std::string(5000, ' ') + "x"},
      {"overlapping copies", std::string(2, 'a') + std::string(6000, 'b') + "ab" + std::string(3000, 'a')},
      {"zeros", std::string(20000, '\0')},
      {"random", RandomBytes(60000, 9)},
      {"repeats at the window edge", RepeatsAtWindowEdge()},
      {"a program", ProgramBytes()},
  };
  // The expansion writes in 64 KiB blocks, the last one when libmspack closes the file.
  const std::string program = ProgramBytes();
  for (size_t size : {65535, 65536, 65537, 131072})
    cases.push_back({"block edge " + std::to_string(size), program.substr(0, size)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto packed = CompressSzdd(c.data, 'e');
    ASSERT_TRUE(packed);
    uint32_t size = uint32_t(c.data.size());
    std::string header = std::string("SZDD\x88\xF0\x27\x33") + "Ae" + char(size & 0xFF) +
                         char(size >> 8 & 0xFF) + char(size >> 16 & 0xFF) + char(size >> 24);
    EXPECT_EQ(packed->substr(0, 14), header);

    TempDir dir;
    fs::path file = dir.Write("tool.ex_", *packed);
    EXPECT_TRUE(SameBytes(MsExpand(file, dir / "msexpand.out"), c.data));
    fs::remove(dir / "msexpand.out");
    auto r = ExpandSzddFile(file.string());
    EXPECT_EQ(r.outcome, SzddOutcome::kExpanded);
    EXPECT_EQ(r.path, (dir / "tool.exe").string());
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "tool.exe"), c.data));
    EXPECT_EQ(Files(dir.path()), std::vector<std::string>{"tool.exe"});
  }
}

TEST(SzddEncoder, Compresses) {
  EXPECT_LT(CompressSzdd(std::string(20000, '\0'), 'e')->size(), 20000u / 8);
  std::string program = ProgramBytes();
  EXPECT_LT(CompressSzdd(program, 'e')->size(), program.size() * 3 / 4);
}

// mscompress stores no name character and names its output "name_".
TEST(SzddExpand, MscompressFilesExpandUnderTheNameTheHeaderCompletes) {
  ASSERT_TRUE(HaveProgram("mscompress"));
  TempDir dir;
  std::string data;
  for (int i = 0; i < 200; ++i) data += "line " + std::to_string(i % 17) + " of the program\n";
  dir.Write("src/tool.exe", data);
  auto made = RunCommand({"mscompress", "tool.exe"}, (dir / "src").string());
  ASSERT_EQ(made.exit_code, 0) << made.output;
  std::string compressed = ReadFileBytes(dir / "src/tool.exe_");
  ASSERT_EQ(compressed.substr(0, 4), "SZDD");

  struct Case {
    const char* name;
    char stored;
    const char* expanded;
  } cases[] = {
      {"tool.exe_", '\0', "tool.exe"},
      {"tool.ex_", 'e', "tool.exe"},
      {"TOOL.EX_", 'e', "TOOL.EXE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string patched = compressed;
    patched[9] = c.stored;
    fs::path file = dir.Write(std::string("run/") + c.name, patched);
    EXPECT_TRUE(SameBytes(MsExpand(file, dir / "msexpand.out"), data));
    auto r = ExpandSzddFile(file.string());
    EXPECT_EQ(r.outcome, SzddOutcome::kExpanded);
    EXPECT_EQ(fs::path(r.path), dir / "run" / c.expanded);  // "/" and "\\" are one on Windows
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "run" / c.expanded), data));
    EXPECT_EQ(Files(dir / "run"), std::vector<std::string>{c.expanded});
    fs::remove_all(dir / "run");
  }
}

TEST(SzddExpand, NameRule) {
  struct Case {
    const char* path;
    char stored;
    const char* expanded;
  } cases[] = {
      {"/tmp/dl/wusetup.ex_", 'e', "/tmp/dl/wusetup.exe"},
      {"WUSETUP.EX_", 'e', "WUSETUP.EXE"},
      {"Setup.E1_", 'x', "Setup.E1X"},  // the case of the name's last letter
      {"lib.dl_", 'L', "lib.dll"},
      {"data.bi_", '1', "data.bi1"},
      {"a.txt_", '\0', "a.txt"},  // nothing stored: the '_' goes
      {"noextension_", 'x', "noextension_"},
      {"dir.d/file_", 'x', "dir.d/file_"},
      {"name.", 'x', "name"},
      {"a.b.", 'x', "a.b."},
      {"plain.txt", 'x', "plain.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(SzddExpandedName(c.path, c.stored), c.expanded) << c.path;
}

TEST(SzddExpand, NeverLosesTheFile) {
  std::string data = "expanded contents\n" + RandomBytes(3000, 4);
  std::string packed = *CompressSzdd(data, 'e');
  auto with_size = [&](uint32_t size) {
    std::string s = packed;
    for (int i = 0; i < 4; ++i) s[10 + i] = char(size >> (8 * i) & 0xFF);
    return s;
  };
  std::string other_method = packed;
  other_method[8] = 'B';
  struct Case {
    const char* what;
    const char* name;
    std::string bytes;
    SzddSource source;
    SzddOutcome outcome;
    std::string after;  // contents of the file afterwards
  } cases[] = {
      {"not compressed", "readme.tx_", "plain text\n", SzddSource::kDeleteWhenRenamed,
       SzddOutcome::kNotCompressed, "plain text\n"},
      {"shorter than a header", "x.ex_", "SZDD", SzddSource::kDeleteWhenRenamed, SzddOutcome::kNotCompressed,
       "SZDD"},
      {"own name, expanded in place", "payload", packed, SzddSource::kDeleteWhenRenamed,
       SzddOutcome::kExpandedInPlace, data},
      {"own name, kept", "payload", packed, SzddSource::kKeep, SzddOutcome::kKeptUnderOwnName, packed},
      {"cut short", "x.ex_", packed.substr(0, packed.size() - 10), SzddSource::kDeleteWhenRenamed,
       SzddOutcome::kFailed, packed.substr(0, packed.size() - 10)},
      {"header claims 4 GiB", "x.ex_", with_size(0xFFFFFFFF), SzddSource::kDeleteWhenRenamed,
       SzddOutcome::kFailed, with_size(0xFFFFFFFF)},
      {"header claims less", "x.ex_", with_size(uint32_t(data.size() - 1)), SzddSource::kDeleteWhenRenamed,
       SzddOutcome::kFailed, with_size(uint32_t(data.size() - 1))},
      {"unknown method", "x.ex_", other_method, SzddSource::kDeleteWhenRenamed, SzddOutcome::kFailed,
       other_method},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::path file = dir.Write(c.name, c.bytes);
    dir.Write("x.exe", "old");  // where a damaged file would expand to
    auto r = ExpandSzddFile(file.string(), c.source);
    EXPECT_EQ(r.outcome, c.outcome) << r.error.message();
    EXPECT_EQ(r.path, file.string());
    EXPECT_TRUE(SameBytes(ReadFileBytes(file), c.after));
    EXPECT_EQ(ReadFileBytes(dir / "x.exe"), "old");
    EXPECT_EQ(Files(dir.path()).size(), 2u);  // no temporary left behind
  }
}

TEST(SzddExpand, ReplacesAnOldCopyAndKeepsTheSourceWhenAsked) {
  TempDir dir;
  std::string packed = *CompressSzdd("new contents", 'l');
  fs::path file = dir.Write("lib.dl_", packed);
  dir.Write("lib.dll", "old contents that were longer");
  auto r = ExpandSzddFile(file.string(), SzddSource::kKeep);
  EXPECT_EQ(r.outcome, SzddOutcome::kExpanded);
  EXPECT_EQ(ReadFileBytes(dir / "lib.dll"), "new contents");
  EXPECT_EQ(ReadFileBytes(file), packed);
  EXPECT_EQ(Files(dir.path()), (std::vector<std::string>{"lib.dl_", "lib.dll"}));
}

#ifndef _WIN32  // a limit on file sizes is Linux's
// Expanded bytes are written in blocks, the last one when the decoder closes
// the file: a write that fails, early or only in that last block, fails the
// expansion and loses nothing.
TEST(SzddExpand, WriteFailureLosesNothing) {
  const std::string data = RandomBytes(300 * 1024, 5);  // four full blocks and a part
  const std::string packed = *CompressSzdd(data, 'e');
  for (rlim_t limit : {rlim_t(100 * 1024), rlim_t(data.size() - 100)}) {
    SCOPED_TRACE(limit);
    TempDir dir;
    fs::path file = dir.Write("x.ex_", packed);
    dir.Write("x.exe", "old");
    // Beyond the file size limit a write fails with EFBIG (once the signal is ignored).
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = limit;
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
    auto r = ExpandSzddFile(file.string());
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(r.outcome, SzddOutcome::kFailed);
    EXPECT_EQ(r.error, std::errc::file_too_large);
    EXPECT_EQ(r.path, file.string());
    EXPECT_TRUE(SameBytes(ReadFileBytes(file), packed));
    EXPECT_EQ(ReadFileBytes(dir / "x.exe"), "old");
    EXPECT_EQ(Files(dir.path()), (std::vector<std::string>{"x.ex_", "x.exe"}));
  }
}
#endif

TEST(SzddExpand, MissingFileFails) {
  TempDir dir;
  auto r = ExpandSzddFile((dir / "absent.ex_").string());
  EXPECT_EQ(r.outcome, SzddOutcome::kFailed);
  EXPECT_EQ(r.error, std::errc::no_such_file_or_directory);
  EXPECT_EQ(r.path, (dir / "absent.ex_").string());
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(SzddCompressTool, StoresTheInputNamesLastCharacterOrTheGivenOne) {
  const char* build = std::getenv("KV_BUILD_DIR");
  fs::path tool = fs::path(build ? build : ".") / "engine/cabinet/szdd_compress";
#ifdef _WIN32
  tool += ".exe";
#endif
  if (!fs::exists(tool)) GTEST_SKIP() << "szdd_compress is not built";
  TempDir dir;
  std::string data = ProgramBytes();
  dir.Write("wusetup.exe", data);
  dir.Write("helper", data);
  ASSERT_EQ(RunCommand({tool.string(), (dir / "wusetup.exe").string(), (dir / "out/wusetup.ex_").string()})
                .exit_code,
            1);  // no such folder
  fs::create_directory(dir / "out");
  ASSERT_EQ(RunCommand({tool.string(), (dir / "wusetup.exe").string(), (dir / "out/wusetup.ex_").string()})
                .exit_code,
            0);
  ASSERT_EQ(
      RunCommand({tool.string(), "--missing-char=e", (dir / "helper").string(), (dir / "out/x.ex_").string()})
          .exit_code,
      0);
  for (const char* name : {"wusetup.ex_", "x.ex_"}) {
    auto r = ExpandSzddFile((dir / "out" / name).string());
    ASSERT_EQ(r.outcome, SzddOutcome::kExpanded) << name;
    EXPECT_EQ(fs::path(r.path).extension(), ".exe");
    EXPECT_TRUE(SameBytes(ReadFileBytes(r.path), data));
  }
  EXPECT_EQ(RunCommand({tool.string(), "--missing-char=ee", "a", "b"}).exit_code, 2);

  // Paths beyond ASCII; a name whose last character does not fit the header's one byte needs it given.
  const fs::path office = dir.Write("Mein Büro/wusetup.exe", data).parent_path();
  fs::create_directory(office / "out");
  const std::string in = Utf8Path(office / "wusetup.exe"), out = Utf8Path(office / "out/wusetup.ex_");
  ASSERT_EQ(RunCommand({tool.string(), in, out}).exit_code, 0);
  ASSERT_TRUE(fs::exists(PathFromUtf8(out)));
  auto r = ExpandSzddFile(out);
  ASSERT_EQ(r.outcome, SzddOutcome::kExpanded) << r.error.message();
  EXPECT_EQ(Utf8Path(PathFromUtf8(r.path).filename()), "wusetup.exe");
  dir.Write("Mein Büro/grüß", data);
  EXPECT_EQ(RunCommand({tool.string(), Utf8Path(office / PathFromUtf8("grüß")), out}).exit_code, 2);
}

}  // namespace
