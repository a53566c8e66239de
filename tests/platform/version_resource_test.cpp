#include "platform/VersionResource.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/FileIO.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// File and product version differ in every number, so mixing them up cannot go unnoticed.
const char* kVersionRc =
    "1 VERSIONINFO\n"
    "FILEVERSION 7,1,2,3\n"
    "PRODUCTVERSION 9,8,7,6\n"
    "BEGIN\n"
    "  BLOCK \"StringFileInfo\"\n"
    "  BEGIN\n"
    "    BLOCK \"040904b0\"\n"
    "    BEGIN\n"
    "      VALUE \"FileVersion\", \"7.1.2.3\"\n"
    "    END\n"
    "  END\n"
    "END\n";
// Two 16-bit numbers share a word, the first one high: 7.1 is 0x00070001 and 2.3 is 0x00020003.
constexpr uint32_t kMs = 7 << 16 | 1, kLs = 2 << 16 | 3;

bool HaveMingwTools() {
  for (const char* tool : {"x86_64-w64-mingw32-windres", "x86_64-w64-mingw32-as", "x86_64-w64-mingw32-ld",
                           "x86_64-w64-mingw32-objcopy", "cpp"})
    if (!HaveProgram(tool)) return false;
  return true;
}

// ASSERT_EQ needs a function returning void, and on failure it leaves only this function; the
// caller carries on with the test marked as failed.
void Run(const std::vector<std::string>& argv, const fs::path& dir) {
  auto r = RunCommand(argv, dir.string());
  ASSERT_EQ(r.exit_code, 0) << argv[0] << ": " << r.output;
}

// A minimal program linked by the MinGW tools, with the resources of `rc` (none when empty);
// `pe32` converts it to the 32-bit image format.
fs::path BuildPe(const TempDir& dir, const std::string& name, const std::string& rc, bool pe32 = false) {
  dir.Write(name + ".s", ".globl _start\n.text\n_start: ret\n");
  Run({"x86_64-w64-mingw32-as", name + ".s", "-o", name + ".o"}, dir.path());
  // No C runtime is linked, so the entry point must be named with -e.
  std::vector<std::string> link{"x86_64-w64-mingw32-ld", "-s", "-e", "_start", name + ".o"};
  if (!rc.empty()) {
    dir.Write(name + ".rc", rc);
    Run({"x86_64-w64-mingw32-windres", "--preprocessor=cpp", "-O", "coff", name + ".rc", "-o",
         name + ".res.o"},
        dir.path());
    link.push_back(name + ".res.o");
  }
  link.insert(link.end(), {"-o", name + ".exe"});
  Run(link, dir.path());
  if (pe32) {
    // For name "w" this converts w.exe into w32.exe, and both stay in the folder.
    Run({"x86_64-w64-mingw32-objcopy", "-O", "pei-i386", name + ".exe", name + "32.exe"}, dir.path());
    return dir / (name + "32.exe");
  }
  return dir / (name + ".exe");
}

// Copying the bytes allows offsets that are not aligned. The host's byte order is used, which
// matches the image's on little-endian machines.
uint32_t U32(const std::string& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint16_t U16(const std::string& b, size_t at) {
  uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}
// Overwrites in place without growing the string, so four bytes must exist at `at`.
void Put32(std::string& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void Put16(std::string& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

// Where the walk's steps lie in a linked image, found by reading its headers.
struct PeLayout {
  // These are offsets from the start of the file, with addresses and tree offsets already
  // converted.
  size_t lfanew, section_count, optional_size, optional, resource_dir_entry, rsrc_header;
  size_t root, type_entry, language_entry, data_entry, version_block, fixed_info;

  // Works only on a complete image that has a .rsrc section and a version resource: its loops stop
  // at a match, not at the end of the data.
  explicit PeLayout(const std::string& b) {
    // The word at 0x3C locates the PE signature. After its 4 bytes comes the 20-byte file header,
    // with the section count at 4 + 2 and the optional header's size at 4 + 16, so the optional
    // header starts at 24.
    lfanew = U32(b, 0x3C);
    section_count = lfanew + 6;
    optional_size = lfanew + 20;
    optional = lfanew + 24;
    // 0x20B marks the 64-bit format, whose data directories start at 112 instead of 96. Entries
    // take 8 bytes and the resource one is third, hence 16 more.
    resource_dir_entry = optional + (U16(b, optional) == 0x20B ? 112 : 96) + 16;
    // Section headers follow the optional header and take 40 bytes each.
    size_t sections = optional + U16(b, optional_size);
    rsrc_header = sections;
    while (std::memcmp(b.data() + rsrc_header, ".rsrc", 5) != 0) rsrc_header += 40;
    uint32_t va = U32(b, rsrc_header + 12), raw = U32(b, rsrc_header + 20);
    // Turns a memory address within .rsrc into a file offset: with va 0x3000 and raw 0x600, rva
    // 0x3010 gives 0x610.
    auto file_of = [&](uint32_t rva) { return size_t(raw + (rva - va)); };
    root = file_of(U32(b, resource_dir_entry));
    // A resource directory has a 16-byte header followed by 8-byte entries, an id and then an
    // offset. Type 16 is the version resource.
    type_entry = root + 16;
    while (U32(b, type_entry) != 16) type_entry += 8;
    // The high bit of the offset marks a subdirectory and is masked off; the rest counts from the
    // root directory, not from the entry.
    size_t names = root + (U32(b, type_entry + 4) & 0x7FFFFFFF);
    size_t languages = root + (U32(b, names + 16 + 4) & 0x7FFFFFFF);
    language_entry = languages + 16;
    data_entry = root + U32(b, language_entry + 4);
    // Unlike the offsets above, the data entry holds a memory address, so it goes through file_of.
    version_block = file_of(U32(b, data_entry));
    // The signature 0xFEEF04BD in little-endian order opens the fixed information; if it is absent
    // this becomes npos.
    fixed_info = b.find("\xBD\x04\xEF\xFE", version_block);
  }
};

class VersionResource : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running.
    if (!HaveMingwTools()) GTEST_SKIP() << "the MinGW binutils are not installed";
  }
  TempDir dir_;
};

TEST_F(VersionResource, ReadsTheFileVersionOfLinkedImages) {
  auto pe64 = BuildPe(dir_, "v", kVersionRc);
  auto pe32 = BuildPe(dir_, "w", kVersionRc, true);
  // Several resource types: the version is found among them; numbers use all 16 bits.
  auto mixed = BuildPe(dir_, "m",
                       "1 RCDATA { \"data first\" }\n"
                       "1 VERSIONINFO FILEVERSION 65535,32768,0,65534 PRODUCTVERSION 1,0,0,0 BEGIN END\n"
                       "STRINGTABLE { 1, \"text\" }\n");
  struct Case {
    fs::path file;
    uint32_t ms, ls;
  } cases[] = {
      {pe64, kMs, kLs},  // the file version, not the product version
      {pe32, kMs, kLs},
      {mixed, 0xFFFF8000u, 0x0000FFFEu},
      // A name outside any 8-bit code page reaches the system whole.
      {dir_.Write("\u0432\u0435\u0440\u0441\u0438\u044f.exe", ReadFileBytes(pe64)), kMs, kLs},
  };
  for (const auto& c : cases) {
    // Our walk, and the system's own reading (on Windows its version calls), by name and when open.
    TFileInfo info;
    TFileHandle open = OpenRegularFileForReading(Utf8Path(c.file), &info);
    ASSERT_TRUE(open) << Utf8Path(c.file);
    const std::pair<const char*, std::optional<PeFixedFileVersion>> readings[] = {
        {"walk", ReadPeFileVersion(c.file)},
        {"system", SystemFileVersion(c.file)},
        {"system, open", SystemFileVersion(open.Get(), info.size)},
    };
    for (const auto& [how, v] : readings) {
      ASSERT_TRUE(v) << Utf8Path(c.file) << " " << how;
      EXPECT_EQ(v->file_version_ms, c.ms) << Utf8Path(c.file) << " " << how;
      EXPECT_EQ(v->file_version_ls, c.ls) << Utf8Path(c.file) << " " << how;
    }
  }
}

TEST_F(VersionResource, FilesWithoutVersionInformation) {
  std::vector<fs::path> files{
      BuildPe(dir_, "bare", ""),                              // no resource section
      BuildPe(dir_, "data", "1 RCDATA { \"only data\" }\n"),  // resources, but no version
      dir_.Write("text.exe", "MZ but nothing after it"),
      dir_.Write("empty.dll", ""),
      dir_.Write("elf.bpl",
                 "\x7F"
                 "ELF\x02\x01\x01"),
      dir_ / "absent.exe",
      dir_.path(),
  };
#ifndef _WIN32
  // Opening a pipe for reading normally waits for a writer, and here none ever comes.
  auto fifo = dir_ / "pipe.exe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  files.push_back(fifo);  // must not block
#endif
  for (const auto& f : files) {
    EXPECT_FALSE(ReadPeFileVersion(f)) << f;
    EXPECT_FALSE(SystemFileVersion(f)) << f;
  }
}

TEST_F(VersionResource, TruncatedImages) {
  std::string bytes = ReadFileBytes(BuildPe(dir_, "v", kVersionRc));
  PeLayout layout(bytes);
  // With npos, adding 16 below would wrap round to 15 and the bound would mean nothing.
  ASSERT_NE(layout.fixed_info, std::string::npos);
  // Every cut: never a wrong version, nothing before the fixed information is enough.
  for (size_t n = 0; n < bytes.size(); ++n) {
    auto v = ReadPeFileVersionFromBytes(std::string_view(bytes).substr(0, n));
    // The fixed information holds its signature, a structure version and then the two file version
    // words at 8 and 12, so its first 16 bytes are needed. Longer cuts may still be refused, but a
    // version that is read must be right.
    if (n < layout.fixed_info + 16) {
      EXPECT_FALSE(v) << "cut at " << n;
    } else if (v) {
      EXPECT_EQ(v->file_version_ms, kMs) << "cut at " << n;
    }
  }
  // The file reader on a few cut files.
  for (size_t n : {size_t(2), size_t(0x40), layout.optional + 8, layout.root + 20, layout.fixed_info}) {
    auto cut = dir_.Write("cut" + std::to_string(n) + ".exe", bytes.substr(0, n));
    EXPECT_FALSE(ReadPeFileVersion(cut)) << "cut at " << n;
  }
}

TEST_F(VersionResource, OffsetsPointingOutsideTheFile) {
  const std::string bytes = ReadFileBytes(BuildPe(dir_, "v", kVersionRc));
  const PeLayout p(bytes);
  const uint32_t size = uint32_t(bytes.size());
  // Each patch damages one field in a fresh copy, `width` bytes wide. In a type entry 0x00000010
  // lacks the directory bit, while 0x80000000 has it with offset 0, which leads back to the root.
  // 0xFEEF04BC is one less than the real signature.
  struct Patch {
    const char* what;
    size_t at;
    uint32_t value;
    int width;
  } patches[] = {
      {"PE header offset far out", 0x3C, 0xFFFFFFF0u, 4},
      {"PE header offset at the end", 0x3C, size - 4, 4},
      {"no sections", p.section_count, 0, 2},
      {"optional header larger than the file", p.optional_size, 0xFFFF, 2},
      {"optional header too small", p.optional_size, 100, 2},
      {"unknown optional header", p.optional, 0x0107, 2},
      {"resource directory RVA far out", p.resource_dir_entry, 0x7FFFFFF0u, 4},
      {"resource section data far out", p.rsrc_header + 20, 0xFFFFFF00u, 4},
      {"resource section data at the end", p.rsrc_header + 20, size - 8, 4},
      {"resource section without data", p.rsrc_header + 16, 0, 4},
      {"directory entries past the end", p.root + 14, 0xFFFF, 2},
      {"type directory far out", p.type_entry + 4, 0xFFFFFFF0u, 4},
      {"type that is no directory", p.type_entry + 4, 0x00000010u, 4},
      {"type directory pointing back at the root", p.type_entry + 4, 0x80000000u, 4},
      {"language entry far out", p.language_entry + 4, 0x7FFFFFF0u, 4},
      {"version data RVA far out", p.data_entry, 0xFFFFFFF0u, 4},
      {"version data size zero", p.data_entry + 4, 0, 4},
      {"version block too short", p.version_block, 20, 2},
      {"no fixed information", p.version_block + 2, 0, 2},
      {"fixed information without its signature", p.fixed_info, 0xFEEF04BC, 4},
  };
  // The unpatched image must be readable, or the refusals below would prove nothing about the
  // patches.
  ASSERT_TRUE(ReadPeFileVersionFromBytes(bytes));
  for (const auto& patch : patches) {
    std::string b = bytes;
    patch.width == 4 ? Put32(b, patch.at, patch.value) : Put16(b, patch.at, uint16_t(patch.value));
    EXPECT_FALSE(ReadPeFileVersionFromBytes(b)) << patch.what;
    // The same damage goes through the file reader too; patched.exe is written anew for each
    // patch.
    EXPECT_FALSE(ReadPeFileVersion(dir_.Write("patched.exe", b))) << patch.what;
  }
}

}  // namespace
