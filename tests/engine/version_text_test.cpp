#include "engine/VersionText.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/Checksums.h"
#include "tests/support/TempDir.h"

namespace {

TEST(VersionText, StrToVersionAndBack) {
  struct Case {
    const char *text, *expected;
  } cases[] = {
      {"7", "7.0.0.0"},
      {"7.1", "7.1.0.0"},
      {"7,1,2", "7.1.2.0"},
      {"7.1.2.3", "7.1.2.3"},
      {"7,1,0,0", "7.1.0.0"},
      {"7, 1, 2, 3", "7.1.2.3"},         // the resource compiler's own way of writing it
      {"7.1.2.3.4", "7.1.65535.65535"},  // a fifth number: the lower half is unknown
      {"7.1.0.0.1", "7.1.65535.65535"},
      {"65536.65537.2.3", "0.1.2.3"},  // each number keeps its low 16 bits
      {"7.x.1.2", "7.0.1.0"},          // an invalid second number ends the reading
      {"x.1.2", "0.1.0.0"},            // an invalid first number: the rest is the minor number,
      {"7a.1.2", "7.1.0.0"},           // and a malformed part used anyway counts its leading digits
      {"7.1.2.x", "7.1.65535.65535"},
      {"7.1,2", "7.2.0.0"},  // with a comma present the full stop is no separator
      {"", "65535.65535.65535.65535"},
      {"abc", "65535.65535.65535.65535"},
      {"-1", "65535.0.0.0"},
      {"7..", "7.0.0.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(VersionToStr(StrToVersion(c.text)), c.expected) << c.text;
  EXPECT_EQ(VersionToStr(tfvi{}), "65535.65535.65535.65535");
  EXPECT_EQ(VersionToStr(tfvi{int32_t(0x80000001), 0x00020003}), "32768.1.2.3");
  EXPECT_EQ(NormalizedVersionText("7,0,5"), "7.0.5.0");
}

TEST(VersionText, ComparesHalvesAsSignedNumbers) {
  tfvi v7_0_5 = StrToVersion("7.0.5.0"), v7_1 = StrToVersion("7.1"), unknown{};
  tfvi high = StrToVersion("32768.0.0.0");  // negative as a signed half
  struct Case {
    tfvi installed, wanted;
    bool always;
    bool is_new, rewritten;
  } cases[] = {
      {v7_0_5, v7_1, false, true, true},
      {v7_1, v7_1, false, false, true},
      {v7_1, v7_0_5, true, false, true},
      {StrToVersion("7.1.0.1"), StrToVersion("7.1.0.2"), false, true, true},  // the lower half decides
      {v7_1, unknown, true, false, false},  // an unknown new version is never newer
      {v7_1, StrToVersion("7.1.0.0.1"), true, false, false},
      {unknown, v7_1, false, false, false},  // unknown installed version, update only
      {unknown, v7_1, true, true, true},     // ... and under "always"
      {unknown, high, true, false, true},    // -1 is higher than a version from 32768 on
  };
  for (const auto& c : cases) {
    auto r = CompareVersions(c.installed, c.wanted, c.always);
    EXPECT_EQ(r.is_new, c.is_new) << VersionToStr(c.installed) << " vs " << VersionToStr(c.wanted);
    EXPECT_EQ(r.texts_rewritten, c.rewritten)
        << VersionToStr(c.installed) << " vs " << VersionToStr(c.wanted);
  }
  EXPECT_EQ(VersionCompareReport("/opt/k/main.exe", unknown, "7.1", v7_1),
            "Version compare of /opt/k/main.exe:65535.65535.65535.65535 with 7.1:7.1.0.0");
  EXPECT_EQ(ChecksumCompareReport("/opt/k/a.dll", 293, -1), "Checksum compare of /opt/k/a.dll:293:-1");
}

TEST(Checksums, ByteSumAndSize) {
  TempDir dir;
  struct Case {
    std::string bytes;
    int32_t sum;
  } cases[] = {
      {"abc", 293},
      {"", -1},
      {"\x01", 0},  // sums to zero: counts as matching any checksum for the caller
      {std::string(4096, '\xFF'), int32_t(0xFFFFFFFFu + 4096u * 255u)},
      {std::string(4097, '\x02'), int32_t(0xFFFFFFFFu + 4097u * 2u)},  // past one block
      {std::string(20000, '\x80'), int32_t(0xFFFFFFFFu + 20000u * 128u)},
  };
  int i = 0;
  for (const auto& c : cases) {
    auto file = dir.Write("f" + std::to_string(i++), c.bytes);
    EXPECT_EQ(FileCheckSum(file.string()), c.sum) << c.bytes.size() << " bytes";
    EXPECT_EQ(FileSizeLow32(file.string()), int32_t(c.bytes.size()));
  }
  EXPECT_EQ(FileCheckSum((dir / "absent").string()), -1);
  EXPECT_EQ(FileSizeLow32((dir / "absent").string()), -1);
  EXPECT_EQ(FileCheckSum(dir.path().string()), -1);
  EXPECT_EQ(FileSizeLow32(dir.path().string()), -1);
  // A named pipe has nothing to sum and must not block the check.
  auto fifo = dir / "pipe";
  if (MakeNamedPipe(fifo)) {
    EXPECT_EQ(FileCheckSum(fifo.string()), -1);
  }
  // Only the low 32 bits of a size count: 4 GiB + 5 reads as 5 (a sparse file).
  auto big = dir.Write("big", "");
  std::filesystem::resize_file(big, (uint64_t(1) << 32) + 5);
  EXPECT_EQ(FileSizeLow32(big.string()), 5);
}

TEST(VersionText, FilesWithoutVersionResourceHaveTheUnknownVersion) {
  TempDir dir;
  for (auto file : {dir.Write("plain.exe", "MZ not really"), dir / "absent.exe", dir.path()}) {
    tfvi v = ReadFileVersion(file);
    EXPECT_EQ(v.versionms, -1) << file;
    EXPECT_EQ(v.versionls, -1) << file;
  }
}

}  // namespace
