/*
 * Puts files in place through ReplaceFile, MoveWithoutReplacing and CopyReplacing, and compares
 * them with SameFile, all on real temporary folders. The fixture hands out source folders through
 * SourceFolders: one beside the target and, where the host allows, one on another file system, so
 * a looping test meets both a move within a file system and one across two. Permission checks go
 * through Bits, SetBits and BITS, which shrink to one constant on Windows. Listings of the target
 * folder after an operation show whether a helper file was left there.
 */
#include "platform/FilePlacement.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "tests/support/FolderListing.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;

namespace {

#ifdef _WIN32
// Windows keeps no permission bits: there only where the files go is checked.
constexpr mode_t kNoBits = 0;
mode_t Bits(const fs::path&) { return kNoBits; }
void SetBits(const fs::path&, mode_t) {}
// Drops its argument, so EXPECT_EQ(Bits(target), BITS(0755u)) compares 0 with 0 here and the tests
// need no #ifdef of their own.
#define BITS(bits) kNoBits
#else
mode_t Bits(const fs::path& p) { return ModeBits(p); }
void SetBits(const fs::path& p, mode_t bits) { chmod(p.c_str(), bits); }
#define BITS(bits) bits
#endif

// Sources on the target's file system and, where /dev/shm is another one, there.
class FilePlacementTest : public ::testing::Test {
 protected:
#ifdef _WIN32
  FilePlacementTest() = default;
#else
  // A fixed umask makes the bits of new files the same on every host: 0666 becomes 0644 under 022.
  // old_umask_ is declared last, so the two folders before it are still made under the umask the
  // process came with.
  FilePlacementTest() : old_umask_(umask(022)) {
    struct stat here {
    }, shm{};
    // Different device numbers mean a rename between the two folders cannot work. If either stat
    // fails, shm_dir stays empty and the tests run with one source folder.
    if (stat("/dev/shm", &shm) == 0 && stat(target_dir.path().c_str(), &here) == 0 &&
        shm.st_dev != here.st_dev) {
      const char* saved = getenv("TMPDIR");
      // Copied before setenv, which may invalidate the text getenv points to; afterwards the old
      // pointer is only tested for null.
      std::string keep = saved ? saved : "";
      setenv("TMPDIR", "/dev/shm", 1);
      shm_dir.emplace();
      // Puts TMPDIR back, or removes it if it was not set, so that later temporary folders do not
      // land in /dev/shm.
      saved ? (void)setenv("TMPDIR", keep.c_str(), 1) : (void)unsetenv("TMPDIR");
    }
  }
  // The umask belongs to the whole process, so it would otherwise reach the tests that run after
  // this one.
  ~FilePlacementTest() override { umask(old_umask_); }
#endif

  std::vector<const TempDir*> SourceFolders() const {
    // The pointers lead to members of the fixture and hold only as long as the test does.
    std::vector<const TempDir*> folders{&source_dir};
    if (shm_dir) folders.push_back(&*shm_dir);
    return folders;
  }
  // Uses one fixed name, so a second call for the same folder writes to the same path again.
  static fs::path Source(const TempDir* folder, const std::string& bytes, mode_t bits) {
    fs::path p = folder->Write("WUPD1A.TMP", bytes);
    SetBits(p, bits);
    return p;
  }

  TempDir target_dir, source_dir;
  std::optional<TempDir> shm_dir;
#ifndef _WIN32

 private:
  mode_t old_umask_;
#endif
};

// Target and source start with different bits, 0755 and 0600, so the result tells whose were kept.
TEST_F(FilePlacementTest, ReplaceKeepsTheReplacedFilesBitsAndLeavesNoTemporaryFile) {
  for (const TempDir* folder : SourceFolders()) {
    SCOPED_TRACE(folder->path().string());
    const fs::path target = target_dir / "Korvel7.exe";
    target_dir.Write("Korvel7.exe", "old");
    SetBits(target, 0755);
    const fs::path source = Source(folder, "new", 0600);
    ReplaceFile(source.string(), target.string());
    EXPECT_EQ(ReadFileBytes(target), "new");
    EXPECT_EQ(Bits(target), BITS(0755u));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_THAT(SortedNames(target_dir.path()), ElementsAre("Korvel7.exe"));
    // Both rounds share target_dir; the next must start without this round's file.
    fs::remove(target);
  }
#ifndef _WIN32
  // Comes after the loop, so the checks on the first folder have run before the test is reported
  // as skipped.
  if (!shm_dir) GTEST_SKIP() << "/dev/shm is not another file system here";
#endif
}

// With nothing to replace, the source's bits count, for ReplaceFile (0750) and
// MoveWithoutReplacing (0640) alike. The target is removed in between because MoveWithoutReplacing
// refuses an existing one.
TEST_F(FilePlacementTest, NewFileTakesTheSourcesBits) {
  for (const TempDir* folder : SourceFolders()) {
    SCOPED_TRACE(folder->path().string());
    const fs::path target = target_dir / "new.bin";
    ReplaceFile(Source(folder, "data", 0750).string(), target.string());
    EXPECT_EQ(Bits(target), BITS(0750u));
    fs::remove(target);
    MoveWithoutReplacing(Source(folder, "data", 0640).string(), target.string());
    EXPECT_EQ(Bits(target), BITS(0640u));
    EXPECT_EQ(ReadFileBytes(target), "data");
    fs::remove(target);
  }
}

TEST_F(FilePlacementTest, CopyReplacingKeepsTheSourceAndTheReplacedFilesBits) {
  const fs::path target = target_dir / "tool.exe";
  target_dir.Write("tool.exe", "old");
  SetBits(target, 0750);
  const fs::path source = Source(&source_dir, "new", 0600);
  CopyReplacing(source.string(), target.string());
  EXPECT_EQ(ReadFileBytes(target), "new");
  EXPECT_EQ(Bits(target), BITS(0750u));
  EXPECT_EQ(ReadFileBytes(source), "new");
  EXPECT_THAT(SortedNames(target_dir.path()), ElementsAre("tool.exe"));
  // A new file takes the source's bits; a failure leaves the target as it was.
  CopyReplacing(source.string(), (target_dir / "fresh.bin").string());
  EXPECT_EQ(Bits(target_dir / "fresh.bin"), BITS(0600u));
  // A folder that is not empty cannot give way to a file. The listing below has just the three
  // expected names, so neither failed copy left a temporary file.
  fs::create_directories(target_dir / "folder/inside");
  EXPECT_THROW(CopyReplacing(source.string(), (target_dir / "folder").string()), std::system_error);
  EXPECT_THROW(CopyReplacing((source_dir / "missing").string(), target.string()), std::system_error);
  EXPECT_EQ(ReadFileBytes(target), "new");
  EXPECT_THAT(SortedNames(target_dir.path()), ElementsAre("folder", "fresh.bin", "tool.exe"));
}

TEST_F(FilePlacementTest, MoveWithoutReplacingLeavesAnExistingFileAndTheSource) {
  for (const TempDir* folder : SourceFolders()) {
    SCOPED_TRACE(folder->path().string());
    const fs::path target = target_dir / "app.exe";
    target_dir.Write("app.exe", "installed");
    const fs::path source = Source(folder, "compressed", 0644);
    try {
      MoveWithoutReplacing(source.string(), target.string());
      // Records the failure without leaving the test, so the checks on both files below still run.
      ADD_FAILURE() << "replaced an existing file";
    } catch (const std::system_error& e) {
      // Compares the bare number, so the exception has to carry the errno value on every platform.
      EXPECT_EQ(e.code().value(), EEXIST);
    }
    EXPECT_EQ(ReadFileBytes(target), "installed");
    EXPECT_EQ(ReadFileBytes(source), "compressed");
    EXPECT_THAT(SortedNames(target_dir.path()), ElementsAre("app.exe"));
  }
}

// A target named without a folder is in the current folder, and its copy beside it.
TEST_F(FilePlacementTest, BareTargetNameIsInTheCurrentFolder) {
  ScopedCurrentDir here(target_dir.path());
  target_dir.Write("tool.exe", "old");
  const fs::path source = Source(&source_dir, "new", 0640);
  // The copy must come first: it leaves the source, which the move after it then uses up.
  CopyReplacing(source.string(), "tool.exe");
  MoveWithoutReplacing(source.string(), "fresh.bin");
  EXPECT_EQ(ReadFileBytes(target_dir / "tool.exe"), "new");
  EXPECT_EQ(ReadFileBytes(target_dir / "fresh.bin"), "new");
  EXPECT_THAT(SortedNames(target_dir.path()), ElementsAre("fresh.bin", "tool.exe"));
}

// Three ways to fail: no source, no folder to put the target in, and a folder in the target's
// place. The last two have a real source, which must keep its bytes.
TEST_F(FilePlacementTest, FailuresLeaveTheSourceWhereItWas) {
  const fs::path source = Source(&source_dir, "new", 0644);
  EXPECT_THROW(ReplaceFile((source_dir / "no such file").string(), (target_dir / "x").string()),
               std::system_error);
  EXPECT_THROW(ReplaceFile(source.string(), (target_dir / "missing folder" / "x").string()),
               std::system_error);
  fs::create_directory(target_dir / "a folder");
  EXPECT_THROW(ReplaceFile(source.string(), (target_dir / "a folder").string()), std::system_error);
  EXPECT_EQ(ReadFileBytes(source), "new");
  EXPECT_TRUE(fs::is_directory(target_dir / "a folder"));
}

TEST_F(FilePlacementTest, SameFileByIdentityNotByName) {
  const fs::path file = target_dir.Write("Setup.CAB", "x");
  fs::create_hard_link(file, target_dir / "hard");
#ifndef _WIN32
  fs::create_symlink(file, target_dir / "soft");
#endif
  fs::create_directory(target_dir / "sub");
#ifndef _WIN32
  // Made only where case tells names apart; on Windows this would write over Setup.CAB itself.
  target_dir.Write("setup.cab", "another file of another case");
#endif
  // Two equal names of a missing file are not the same file, since there is nothing to take an
  // identity from.
  struct Case {
    fs::path a, b;
    bool same;
  } cases[] = {
      {file, file, true},
      {file, target_dir / "sub" / ".." / "Setup.CAB", true},
      {file, target_dir / "hard", true},
#ifndef _WIN32
      {file, target_dir / "soft", true},
      // Windows's file names ignore case: one of the names stands for both.
      {file, target_dir / "setup.cab", false},
#endif
      {file, target_dir / "missing", false},
      {target_dir / "missing", target_dir / "missing", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameFile(c.a.string(), c.b.string()), c.same) << c.a << " " << c.b;
}

}  // namespace
