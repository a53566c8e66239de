#include "platform/FileBatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/FolderWalk.h"
#include "platform/StaleTempFiles.h"
#include "tests/support/ChildTempWriter.h"
#include "tests/support/FolderListing.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

size_t OpenDescriptors() {
  return size_t(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

mode_t Bits(const fs::path& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

class FileBatchTest : public ::testing::Test {
 protected:
  FileBatchTest() : old_umask_(umask(022)) {
    fs::create_directories(tmp / "a");
    fs::create_directories(tmp / "b");
    a = OpenFolder((tmp / "a").string());
    b = OpenFolder((tmp / "b").string());
  }
  ~FileBatchTest() override { umask(old_umask_); }

  void Add(TFileBatch& batch, const TFileHandle& folder, const std::string& name, const std::string& bytes,
           TFileModeRule mode = {}) {
    batch.Begin(folder.Get(), name, name, mode);
    batch.Write(bytes.data(), bytes.size());
    batch.Finish();
  }

  TempDir tmp;
  TFileHandle a, b;

 private:
  mode_t old_umask_;
};

// Nothing is in place before Place(); then every file is, and no temporary is left.
TEST_F(FileBatchTest, FilesReplaceTheirTargetsTogether) {
  tmp.Write("a/one.txt", "old one");
  TFileBatch batch;
  Add(batch, a, "one.txt", "new one");
  Add(batch, a, "two.txt", "new two");
  Add(batch, b, "three.txt", "new three");
  Add(batch, a, "one.txt", "newer one");  // the later of two wins
  EXPECT_EQ(ReadFileBytes(tmp / "a/one.txt"), "old one");
  EXPECT_THAT(SortedNames(tmp / "a"), ElementsAre("one.txt"));  // the new files have no names yet
  batch.Place();
  EXPECT_EQ(ReadFileBytes(tmp / "a/one.txt"), "newer one");
  EXPECT_EQ(ReadFileBytes(tmp / "a/two.txt"), "new two");
  EXPECT_EQ(ReadFileBytes(tmp / "b/three.txt"), "new three");
  EXPECT_THAT(SortedNames(tmp / "a"), ElementsAre("one.txt", "two.txt"));
  EXPECT_THAT(SortedNames(tmp / "b"), ElementsAre("three.txt"));
}

// A new file gets its target's name in one step; when something took that
// name meanwhile (another program, an earlier file of the batch), the file
// still replaces it.
TEST_F(FileBatchTest, NamesTakenWhileTheFileWasWrittenAreReplaced) {
  TFileBatch batch;
  Add(batch, a, "late.txt", "ours");
  tmp.Write("a/late.txt", "came in meanwhile");
  batch.Begin(a.Get(), "link-late", "link-late");
  ASSERT_EQ(symlink("/", (tmp / "a/link-late").c_str()), 0);
  batch.Write("new", 3);
  batch.Finish();
  Add(batch, a, "twice.txt", "first");
  Add(batch, a, "twice.txt", "second");
  batch.Place();
  EXPECT_EQ(ReadFileBytes(tmp / "a/late.txt"), "ours");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(tmp / "a/link-late")));
  EXPECT_EQ(ReadFileBytes(tmp / "a/link-late"), "new");
  EXPECT_EQ(ReadFileBytes(tmp / "a/twice.txt"), "second");
  EXPECT_THAT(SortedNames(tmp / "a"), ElementsAre("late.txt", "link-late", "twice.txt"));
}

TEST_F(FileBatchTest, PermissionBitsOfNewAndReplacedFiles) {
  struct Case {
    const char* name;
    int old_bits;  // -1: no file there before
    TFileModeRule rule;
    mode_t expected;
  } cases[] = {
      {"new.txt", -1, {}, 0644},
      {"new.exe", -1, {0666, true}, 0755},
      {"private.exe", -1, {0600, true}, 0700},
      {"from-archive.dat", -1, {0640, false}, 0640},
      {"umask-applies.dat", -1, {0777, false}, 0755},
      {"kept.dat", 0604, {0666, false}, 0604},
      {"kept.exe", 0640, {0666, true}, 0750},  // the replaced file's bits win, plus execute
      {"setuid.exe", 04755, {0666, true}, 04755},
      {"unreadable.exe", 0200, {0777, true}, 0200},  // no read bit, no execute bit
  };
  for (const auto& c : cases)
    if (c.old_bits >= 0) {
      tmp.Write(std::string("a/") + c.name, "old");
      ASSERT_EQ(chmod((tmp / "a" / c.name).c_str(), mode_t(c.old_bits)), 0);
    }
  TFileBatch batch;
  for (const auto& c : cases) Add(batch, a, c.name, "new", c.rule);
  batch.Place();
  for (const auto& c : cases) EXPECT_EQ(Bits(tmp / "a" / c.name), c.expected) << c.name;
}

TEST_F(FileBatchTest, FilesNotPlacedLeaveNoTrace) {
  tmp.Write("a/kept.txt", "old");
  {
    TFileBatch batch;
    Add(batch, a, "kept.txt", "finished but never placed");
    batch.Begin(a.Get(), "dropped.txt", "dropped.txt");
    batch.Write("half", 4);
    batch.Abandon();
    batch.Begin(a.Get(), "unfinished.txt", "unfinished.txt");
    batch.Write("half", 4);
  }
  EXPECT_THAT(SortedNames(tmp / "a"), ElementsAre("kept.txt"));
  EXPECT_EQ(ReadFileBytes(tmp / "a/kept.txt"), "old");

  // Place() drops a file still being written.
  TFileBatch batch;
  Add(batch, a, "done.txt", "done");
  batch.Begin(a.Get(), "unfinished.txt", "unfinished.txt");
  batch.Place();
  EXPECT_THAT(SortedNames(tmp / "a"), ElementsAre("done.txt", "kept.txt"));
}

// A rename that fails keeps the files renamed before it and drops the rest.
TEST_F(FileBatchTest, FailedRenameKeepsEarlierFilesAndDropsLaterOnes) {
  TFileBatch batch;
  Add(batch, a, "first.txt", "1");
  Add(batch, a, "blocked", "2");
  Add(batch, a, "third.txt", "3");
  tmp.Write("a/blocked/inside", "a folder came in the way");
  try {
    batch.Place();
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("blocked"));
  }
  EXPECT_THAT(SortedNames(tmp / "a"), ElementsAre("blocked", "first.txt"));
  // A folder there from the start is refused at once.
  EXPECT_THROW(batch.Begin(a.Get(), "blocked", "blocked"), std::system_error);
}

std::vector<char> Bytes(const std::string& text) { return std::vector<char>(text.begin(), text.end()); }

// Files added whole are written on the batch's threads, and placed with the
// files begun, in the same order: the later of two with one name wins.
TEST_F(FileBatchTest, FilesAddedWholeArePlacedInOrderWithTheOthers) {
  tmp.Write("a/old.txt", "old");
  ASSERT_EQ(chmod((tmp / "a/old.txt").c_str(), 0604), 0);
  constexpr time_t kTime = 1600000000;
  TFileBatch batch;
  for (int i = 0; i < 200; ++i)
    batch.Add(i % 2 ? a.Get() : b.Get(), "file" + std::to_string(i), "file", Bytes(std::to_string(i)), kTime);
  batch.Add(a.Get(), "old.txt", "old.txt", Bytes("new"), std::nullopt);
  batch.Add(a.Get(), "twice", "twice", Bytes("added first"), kTime);
  Add(batch, a, "twice", "begun second");
  Add(batch, b, "twice", "begun first");
  batch.Add(b.Get(), "twice", "twice", Bytes("added second"), kTime);
  batch.Add(a.Get(), "empty", "empty", {}, kTime);
  EXPECT_THAT(SortedNames(tmp / "a"), ElementsAre("old.txt"));
  batch.Place();
  for (int i = 0; i < 200; ++i) {
    const fs::path file = tmp / (i % 2 ? "a" : "b") / ("file" + std::to_string(i));
    EXPECT_EQ(ReadFileBytes(file), std::to_string(i));
    EXPECT_EQ(fs::last_write_time(file).time_since_epoch(),
              fs::last_write_time(tmp / "a/file1").time_since_epoch());
  }
  struct stat st {};
  ASSERT_EQ(stat((tmp / "a/file1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, kTime);
  EXPECT_EQ(ReadFileBytes(tmp / "a/old.txt"), "new");
  EXPECT_EQ(Bits(tmp / "a/old.txt"), 0604u);
  EXPECT_EQ(ReadFileBytes(tmp / "a/twice"), "begun second");
  EXPECT_EQ(ReadFileBytes(tmp / "b/twice"), "added second");
  EXPECT_EQ(ReadFileBytes(tmp / "a/empty"), "");
  EXPECT_EQ(SortedNames(tmp / "a").size(), 100u + 3);
}

// Makes every write beyond `bytes` fail with EFBIG while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : old_signal_(signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_signal_);
  }

 private:
  rlimit old_{};
  sighandler_t old_signal_;
};

// A file added whole that cannot be written ends the batch there, as if its
// Add() had failed: the files before it are placed, it and those after it
// are not, and its failure is thrown once, by the first call that learns of it.
TEST_F(FileBatchTest, AFailedWriteInTheBackgroundEndsTheBatchAtThatFile) {
  const std::string large(4000, 'x');
  {
    SCOPED_TRACE("learnt at placement");
    FileSizeLimit limit(1000);
    TFileBatch batch;
    batch.Add(a.Get(), "before", "before", Bytes("1"), std::nullopt);
    // No call between: one would learn of the failure first whenever the
    // background write had already failed (the later block covers that).
    batch.Add(a.Get(), "too-large", "too-large", Bytes(large), std::nullopt);
    try {
      batch.Place();
      ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), EFBIG);
      EXPECT_THAT(e.what(), HasSubstr("too-large"));
    }
    EXPECT_THAT(SortedNames(tmp / "a"), ElementsAre("before"));
  }
  {
    SCOPED_TRACE("learnt by a later call");
    const size_t descriptors = OpenDescriptors();
    FileSizeLimit limit(1000);
    TFileBatch batch;
    batch.Add(b.Get(), "before", "before", Bytes("1"), std::nullopt);
    batch.Add(b.Get(), "too-large", "too-large", Bytes(large), std::nullopt);
    bool thrown = false;
    for (int i = 0; !thrown && i < 100000; ++i) try {
        batch.Add(b.Get(), "after" + std::to_string(i), "after", Bytes("3"), std::nullopt);
      } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EFBIG);
        thrown = true;
      }
    EXPECT_TRUE(thrown);
    batch.Place();  // no second throw
    EXPECT_THAT(SortedNames(tmp / "b"), ElementsAre("before"));
    batch.Add(b.Get(), "later", "later", Bytes("4"), std::nullopt);
    batch.Place();
    EXPECT_THAT(SortedNames(tmp / "b"), ElementsAre("before", "later"));
    EXPECT_EQ(OpenDescriptors(), descriptors);
  }
}

// However many files a batch has, it holds no more descriptors than allowed.
TEST_F(FileBatchTest, ManyFilesStayWithinTheDescriptorLimit) {
  const size_t before = OpenDescriptors();
  size_t most = 0;
  TFileBatch batch({.open_limit = 8});
  for (int i = 0; i < 60; ++i) {
    Add(batch, i % 3 ? a : b, "file" + std::to_string(i) + ".txt", std::to_string(i));
    most = std::max(most, OpenDescriptors());
  }
  batch.Place();
  EXPECT_LE(most, before + 8);
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(SortedNames(tmp / "a").size() + SortedNames(tmp / "b").size(), 60u);
  for (int i = 0; i < 60; ++i)
    EXPECT_EQ(ReadFileBytes(tmp / (i % 3 ? "a" : "b") / ("file" + std::to_string(i) + ".txt")),
              std::to_string(i));
}

// Entries in the process's descriptor table, as the system reports them.
size_t DescriptorTableSize() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("FDSize:", 0) == 0) return std::stoul(line.substr(7));
  return 0;
}

// Each growth of the table waits for every processor once the process has
// threads: past a few dozen files a batch grows it once to hold its limit,
// instead of doubling it again and again; one told its count grows it at once.
TEST_F(FileBatchTest, PastAFewDozenFilesTheDescriptorTableHoldsTheWholeLimit) {
  // Beyond what earlier tests in this process may have grown the table to.
  const size_t want = std::max<size_t>(1000, DescriptorTableSize() * 2);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur < 4 * want) GTEST_SKIP() << "descriptor limit too low to tell";
  {
    TFileBatch batch({.open_limit = want});
    for (int i = 0; i < 40; ++i) Add(batch, a, "file" + std::to_string(i), "x");
    EXPECT_GE(DescriptorTableSize(), want);
    batch.Place();
  }
  TFileBatch told({.expected_files = 2 * want, .open_limit = 3 * want});
  EXPECT_GE(DescriptorTableSize(), 2 * want);
}

// A batch large enough to be placed on several threads: each folder's files
// still go in the order they were begun, and a failure in one folder stops
// the rest, leaving no temporary and no descriptor behind.
TEST_F(FileBatchTest, LargeBatchesKeepTheOrderWithinEachFolderAndStopAtAFailure) {
  constexpr int kFolders = 8, kPerFolder = 60;
  std::vector<TFileHandle> folders;
  for (int f = 0; f < kFolders; ++f) {
    fs::create_directories(tmp / ("f" + std::to_string(f)));
    folders.push_back(OpenFolder((tmp / ("f" + std::to_string(f))).string()));
  }
  auto fill = [&](TFileBatch& batch, int blocked_folder) {
    for (int i = 0; i < kPerFolder; ++i)
      for (int f = 0; f < kFolders; ++f) {
        const std::string name =
            f == blocked_folder && i == kPerFolder / 2 ? "blocked" : std::to_string(i) + ".txt";
        Add(batch, folders[size_t(f)], name, "first " + std::to_string(i));
        if (i % 10 == 0) Add(batch, folders[size_t(f)], name, "second " + std::to_string(i));
      }
  };
  {
    TFileBatch batch;
    fill(batch, -1);
    batch.Place();
  }
  for (int f = 0; f < kFolders; ++f) {
    const fs::path folder = tmp / ("f" + std::to_string(f));
    EXPECT_EQ(SortedNames(folder).size(), size_t(kPerFolder));
    for (int i = 0; i < kPerFolder; ++i)
      EXPECT_EQ(ReadFileBytes(folder / (std::to_string(i) + ".txt")),
                (i % 10 == 0 ? "second " : "first ") + std::to_string(i));
  }

  for (int f = 0; f < kFolders; ++f)
    for (const auto& entry : fs::directory_iterator(tmp / ("f" + std::to_string(f)))) fs::remove(entry);
  const size_t before = OpenDescriptors();
  {
    TFileBatch batch;
    fill(batch, 3);
    tmp.Write("f3/blocked/inside", "a folder came in the way");
    EXPECT_THROW(batch.Place(), std::system_error);
  }
  EXPECT_EQ(OpenDescriptors(), before);
  std::vector<std::string> in_blocked = SortedNames(tmp / "f3");
  std::vector<std::string> expected = {"blocked"};
  for (int i = 0; i < kPerFolder / 2; ++i) expected.push_back(std::to_string(i) + ".txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(in_blocked, expected);  // the files begun before the failure, and none after
  for (int f = 0; f < kFolders; ++f)
    for (const std::string& name : SortedNames(tmp / ("f" + std::to_string(f))))
      EXPECT_FALSE(IsPartName(name)) << name;
}

// Meeting a folder the first time, the batch removes what killed writers left there.
TEST_F(FileBatchTest, RemovesStaleTemporariesOfEachFolderItWritesInto) {
  TChildTempWriter killed_a(tmp / "a/x.dat"), killed_b(tmp / "b/y.dat"), live(tmp / "a/z.dat");
  killed_a.Kill();
  killed_b.Kill();
  TFileBatch batch;
  Add(batch, a, "new.txt", "n");
  batch.Place();
  EXPECT_FALSE(fs::exists(killed_a.temp()));
  EXPECT_TRUE(fs::exists(killed_b.temp()));  // no file went there
  EXPECT_TRUE(fs::exists(live.temp()));
}

}  // namespace
