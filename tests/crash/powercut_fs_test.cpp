// The power-cut file system keeps what was flushed and only that: a file's
// bytes once the file is flushed, a name once its folder is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/crash/PoweredDisk.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Drives a mounted disk with ordinary file calls, stops it, starts it again and compares what is
// left. Flush, Put and Bytes are the tools: Put can flush a file's bytes but never its folder, so
// the cases call Flush on the folder themselves. The first test runs a table of cases, each on a
// fresh backing folder, with PowerOff(true) between the action and the check. The second stops
// with PowerOff(false) and expects unflushed work to remain.
void Flush(const fs::path& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(fsync(fd), 0) << path;
  close(fd);
}

void Put(const fs::path& path, const std::string& bytes, bool flush) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  if (flush) {
    EXPECT_EQ(fdatasync(fd), 0);
  }
  close(fd);
}

// No value means the name is missing, while an empty string means the file is there without bytes;
// the cases depend on that difference.
std::optional<std::string> Bytes(const fs::path& path) {
  if (!fs::exists(path)) return std::nullopt;
  std::string bytes(fs::file_size(path), '\0');
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return std::nullopt;
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
  std::fclose(in);
  return bytes;
}

struct TCase {
  const char* name;
  std::function<void(const fs::path&)> act;  // on the mounted disk, which holds d/old = "old"
  // Paths are relative to the mount. Only those listed are checked.
  std::map<std::string, std::optional<std::string>> after_cut;  // none: not there
};

TEST(PowerCutFileSystemTest, ACutKeepsWhatWasFlushedAndNothingElse) {
  if (!OwnMountNamespace()) GTEST_SKIP() << "no FUSE mount here (needs /dev/fuse and the right to mount)";
  const std::vector<TCase> cases = {
      {"a new file, its folder not flushed",
       [](const fs::path& d) { Put(d / "new", "new", true); },
       {{"d/new", std::nullopt}}},
      {"a new file whose folder was flushed but not its bytes",
       [](const fs::path& d) {
         // Flushing the folder saves the name alone, so the file returns empty.
         Put(d / "new", "new", false);
         Flush(d);
       },
       {{"d/new", ""}}},
      {"a new file and its folder flushed",
       [](const fs::path& d) {
         Put(d / "new", "new", true);
         Flush(d);
       },
       {{"d/new", "new"}}},
      {"bytes rewritten in place, not flushed",
       [](const fs::path& d) { Put(d / "old", "changed", false); },
       {{"d/old", "old"}}},
      {"a rename over a file, the folder not flushed",
       [](const fs::path& d) {
         // The new bytes are durable but no durable name leads to them: the folder's flushed
         // entries still tie "old" to the first file.
         Put(d / "new", "new", true);
         fs::rename(d / "new", d / "old");
       },
       {{"d/old", "old"}, {"d/new", std::nullopt}}},
      {"a rename over a file, the folder flushed",
       [](const fs::path& d) {
         Put(d / "new", "new", true);
         fs::rename(d / "new", d / "old");
         Flush(d);
       },
       {{"d/old", "new"}, {"d/new", std::nullopt}}},
      {"a removal, the folder not flushed",
       [](const fs::path& d) { fs::remove(d / "old"); },
       {{"d/old", "old"}}},
      {"a hard link, the folder flushed",
       [](const fs::path& d) {
         // The bytes were loaded from the backing folder and so are durable already; flushing the
         // folder is enough to keep them under the new name.
         fs::create_hard_link(d / "old", d / "link");
         fs::remove(d / "old");
         Flush(d);
       },
       {{"d/old", std::nullopt}, {"d/link", "old"}}},
      {"a new folder whose parent was not flushed",
       [](const fs::path& d) {
         // "new" is durable inside "sub", but "d" has no durable entry for "sub", so nothing below
         // it can be reached after the cut.
         fs::create_directory(d / "sub");
         Put(d / "sub/new", "new", true);
         Flush(d / "sub");
       },
       {{"d/sub/new", std::nullopt}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    fs::create_directories(root / "backing/d");
    // Written before the disk is mounted, so it needs no flush: what is loaded at power-on counts
    // as durable.
    Put(root / "backing/d/old", "old", false);
    TPoweredDisk disk(root / "backing", root / "disk");
    ASSERT_TRUE(disk.PowerOn());
    c.act(root / "disk/d");
    disk.PowerOff(true);
    ASSERT_TRUE(disk.PowerOn());
    for (const auto& [path, bytes] : c.after_cut) EXPECT_EQ(Bytes(root / "disk" / path), bytes) << path;
    disk.PowerOff(false);
  }
}

TEST(PowerCutFileSystemTest, ACleanShutdownKeepsEverything) {
  if (!OwnMountNamespace()) GTEST_SKIP() << "no FUSE mount here (needs /dev/fuse and the right to mount)";
  TempDir root;
  TPoweredDisk disk(root / "backing", root / "disk");
  ASSERT_TRUE(disk.PowerOn());
  fs::create_directories(root / "disk/a/b");
  // Neither the bytes nor the new folders are flushed, so a cut here would lose them all.
  Put(root / "disk/a/b/file", "bytes", false);
  // Put creates files with 0644, so the owner's execute bit checked below can only come from this
  // call.
  chmod((root / "disk/a/b/file").c_str(), 0755);
  disk.PowerOff(false);
  ASSERT_TRUE(disk.PowerOn());
  EXPECT_EQ(Bytes(root / "disk/a/b/file"), "bytes");
  EXPECT_EQ(fs::status(root / "disk/a/b/file").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

}  // namespace
