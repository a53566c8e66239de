// Package installation in a child process that is killed, or that runs under
// tight limits of memory and descriptors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/PackageInstall.h"
#include "platform/StaleTempFiles.h"
#include "tests/package/ArchiveMaker.h"
#include "tests/support/ChildTempWriter.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KV_UNDER_ASAN 1
#endif

// Temporary files below `folder`, by name.
std::vector<std::string> PartFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (auto& e : fs::recursive_directory_iterator(folder))
    if (IsPartName(e.path().filename().string())) names.push_back(e.path().filename().string());
  return names;
}

// Runs `work` in a child process; its exit code, or -1 when it was killed.
pid_t StartChild(const std::function<int()>& work) {
  pid_t pid = fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = work();
    } catch (const std::bad_alloc&) {
      code = 98;
    } catch (...) {
      code = 97;
    }
    _exit(code);
  }
  return pid;
}

int WaitForChild(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class UnzipKillTest : public ::testing::Test {
 protected:
  UnzipKillTest() {
    fs::create_directories(app);
    fs::create_directories(docs);
    targets = {app.string(), docs.string(), "LibExtra.dll", "KVUpdate.exe"};
  }

  TempDir tmp;
  fs::path app = tmp / "app", docs = tmp / "docs";
  TPackageTargets targets;
};

// An installation killed while its files wait to be placed leaves nothing:
// they have no names yet. Temporary files that a writer killed between naming
// and renaming left are removed by the next installation into those folders,
// but not the file of a writer that still lives.
TEST_F(UnzipKillTest, NextInstallationRemovesWhatAKilledOneLeft) {
  auto archive = ZipWithTool(tmp, "r.zip", {{"One.exe", "1"}, {"Two.txt", "2"}, {"Three.exe", "3"}});
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = StartChild([&] {
    int pumps = 0;
    UnzipArchive(archive.string(), targets, [&] {
      if (++pumps == 3) {  // the first two entries are written, not yet placed
        if (write(ready[1], "x", 1) != 1) _exit(1);
        for (;;) pause();
      }
    });
    return 0;
  });
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]), close(ready[1]);
  kill(pid, SIGKILL);
  EXPECT_EQ(WaitForChild(pid), -1);
  EXPECT_THAT(FilesBelow(app), ElementsAre());
  EXPECT_THAT(FilesBelow(docs), ElementsAre());

  std::ofstream(app / ".One.exe.part-AbC123") << "1";  // unlocked: its writer is gone
  std::ofstream(docs / ".Two.txt.part-dEf456") << "2";
  TChildTempWriter live(app / "Other.dll");
  EXPECT_EQ(UnzipArchive(archive.string(), targets, {}), 3);
  EXPECT_THAT(PartFiles(app), ElementsAre(live.temp().filename().string()));
  EXPECT_THAT(PartFiles(docs), ElementsAre());
  EXPECT_EQ(ReadFileBytes(app / "One.exe"), "1");
  EXPECT_EQ(ReadFileBytes(docs / "Two.txt"), "2");
}

// Killed at any moment, an installation leaves each file the old or the new
// one; the run after the kills installs everything and leaves no temporary.
TEST_F(UnzipKillTest, KilledAtAnyMomentEachFileIsTheOldOrTheNewOne) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 30; ++i) {
    const std::string name = "File" + std::to_string(i) + (i % 2 ? ".exe" : ".txt");
    files.emplace_back(name, std::string(size_t(1000 + i * 20000), char('a' + i % 26)));
  }
  auto archive = ZipWithTool(tmp, "r.zip", files);
  auto target = [&](const std::string& name) { return (name.ends_with(".exe") ? app : docs) / name; };
  auto install_old = [&] {
    for (const auto& [name, bytes] : files) std::ofstream(target(name)) << "old " << name;
  };

  // Kill moments spread over about one whole installation.
  install_old();
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(
      WaitForChild(StartChild([&] { return UnzipArchive(archive.string(), targets, {}) == 30 ? 0 : 1; })), 0);
  const auto whole = std::chrono::steady_clock::now() - start;
  std::mt19937 random(13);
  int mixed = 0;
  for (int round = 0; round < 20; ++round) {
    install_old();
    pid_t pid = StartChild([&] {
      UnzipArchive(archive.string(), targets, {});
      return 0;
    });
    std::this_thread::sleep_for(whole * (random() % 1000) / 1000);
    kill(pid, SIGKILL);
    WaitForChild(pid);
    int new_ones = 0;
    for (const auto& [name, bytes] : files) {
      const std::string now = ReadFileBytes(target(name));
      if (now == bytes)
        ++new_ones;
      else
        EXPECT_EQ(now, "old " + name) << "round " << round;
    }
    mixed += new_ones > 0 && new_ones < 30;
  }
  RecordProperty("rounds_with_old_and_new_files", mixed);
  EXPECT_EQ(UnzipArchive(archive.string(), targets, {}), 30);
  EXPECT_THAT(PartFiles(tmp.path()), ElementsAre());
  for (const auto& [name, bytes] : files) EXPECT_EQ(ReadFileBytes(target(name)), bytes) << name;
}

// Entries stream through a small buffer and the files are not all held open
// at once: a large entry installs with little memory, many files with few
// descriptors.
TEST_F(UnzipKillTest, InstallsWithinTightMemoryAndDescriptorLimits) {
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < 300; ++i) many.emplace_back("Small" + std::to_string(i) + ".txt", std::to_string(i));
  auto many_files = ZipWithTool(tmp, "many.zip", many);
  EXPECT_EQ(WaitForChild(StartChild([&] {
              rlimit few{64, 64};
              if (setrlimit(RLIMIT_NOFILE, &few) != 0) return 2;
              return UnzipArchive(many_files.string(), targets, {}) == 300 ? 0 : 1;
            })),
            0);
  EXPECT_EQ(ReadFileBytes(docs / "Small299.txt"), "299");

#ifndef KV_UNDER_ASAN  // the sanitizer's allocator does not run under a data limit
  const size_t entry_size = size_t(128) << 20;
  auto large = ZipWithPython(
      tmp, "large.zip", R"({"entries":[{"name":"Large.dat","zeros":)" + std::to_string(entry_size) + "}]}");
  EXPECT_EQ(WaitForChild(StartChild([&] {
              // Room for the program as it is and 48 MiB more, far less than the entry.
              std::ifstream status("/proc/self/status");
              std::string key;
              size_t kib = 0;
              while (status >> key && key != "VmData:") status.ignore(1 << 10, '\n');
              status >> kib;
              rlimit data{rlim_t(kib * 1024 + (size_t(48) << 20)), RLIM_INFINITY};
              if (kib == 0 || setrlimit(RLIMIT_DATA, &data) != 0) return 2;
              return UnzipArchive(large.string(), targets, {}) == 1 ? 0 : 1;
            })),
            0);
  EXPECT_EQ(fs::file_size(docs / "Large.dat"), entry_size);
#endif
}

}  // namespace
