#include "platform/ProgramSearch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"
#include "platform/ProcessInfo.h"
#include "platform/ShellOpen.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// A script that prints where it was found.
void WriteProbe(const fs::path& path, std::string_view says) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the script is complete before it
  // is made executable.
  std::ofstream(path) << "#!/bin/sh\necho " << says << "\n";
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

// Removes a file we put outside a TempDir, also when the test fails.
class RemovedAtEnd {
 public:
  explicit RemovedAtEnd(fs::path path) : path_(std::move(path)) {}
  ~RemovedAtEnd() {
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    fs::remove(path_, ec);
  }
  // A copy would delete the file as soon as the first of the two objects ended.
  RemovedAtEnd(const RemovedAtEnd&) = delete;
  RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;

 private:
  fs::path path_;
};

TEST(FindProgramIn, TakesTheFirstRegularExecutableFile) {
  TempDir dir;
  fs::create_directories(dir / "a/tool");  // a folder of that name, searchable
  dir.Write("b/tool", "#!/bin/sh\n");      // not executable
  WriteProbe(dir / "c/tool", "c");
  WriteProbe(dir / "d/tool", "d");
  fs::create_directories(dir / "e");
  fs::create_symlink(dir / "c/tool", dir / "e/tool-link");
  const std::vector<std::string> folders = {(dir / "missing").string(), (dir / "a").string(),
                                            (dir / "b/").string(), (dir / "c").string(),
                                            (dir / "d").string()};
  // "missing" does not exist, a/tool is a folder and b/tool lacks execute permission, so c wins,
  // and d is not reached.
  EXPECT_EQ(FindProgramIn("tool", folders), (dir / "c/tool").string());
  EXPECT_EQ(FindProgramIn("tool", {(dir / "d/").string()}), (dir / "d/tool").string());
  // The link's own path is returned, not the file it points to.
  EXPECT_EQ(FindProgramIn("tool-link", {(dir / "e").string()}), (dir / "e/tool-link").string());
  EXPECT_EQ(FindProgramIn("tool", {(dir / "a").string(), (dir / "b").string()}), "");
  // An empty name must not match the folders themselves.
  EXPECT_EQ(FindProgramIn("", folders), "");
}

TEST(ProgramSearchFolders, OwnFolderThenCurrentFolderThenPath) {
  TempDir dir;
  ScopedCurrentDir here(dir.path());
  // Read back after the change, because the system may spell the folder differently from
  // dir.path(), for example with links resolved.
  const std::string cwd = fs::current_path().string();
  {
    // The empty entry between the two colons means the current folder, so cwd is listed a second
    // time; repeats are kept.
    ScopedEnv path("PATH", "/x/bin::/y/bin");
    const std::vector<std::string> expected = {OwnExecutableFolder(), cwd, "/x/bin", cwd, "/y/bin"};
    EXPECT_EQ(ProgramSearchFolders(), expected);
  }
  ScopedEnv no_path("PATH", std::nullopt);
  const std::vector<std::string> defaults = {"/usr/local/bin", "/usr/bin", "/bin"};
  EXPECT_EQ(PathFolders(), defaults);
}

// The real search, as a bare program name is started: a copy beside the
// running program wins over one in the current folder, which wins over PATH.
TEST(ProgramSearch, BareNameIsStartedFromTheFirstFolderThatHasIt) {
  TempDir dir;
  // The process id keeps parallel runs apart, since they share the executable's folder.
  const std::string name = "kv-search-probe-" + std::to_string(::getpid());
  const fs::path own = fs::path(OwnExecutableFolder()) / name;
  // Set up before the probe is written, so a failure while writing it still cleans up.
  RemovedAtEnd remove_own(own);
  WriteProbe(own, "own");
  WriteProbe(dir / "cwd" / name, "cwd");
  WriteProbe(dir / "bin" / name, "path");
  ScopedCurrentDir here(dir / "cwd");
  ScopedEnv path("PATH", (dir / "bin").string());

  auto found_in = [&] {
    const fs::path out = dir / "out.txt";
    // Removed first so that output from an earlier start cannot be taken for this one's.
    fs::remove(out);
    const ProgramOutcome run = RunAndWait({{name}, {}, out.string()});
    return run.Succeeded() ? ReadFileBytes(out) : "(not run)\n";
  };
  EXPECT_EQ(found_in(), "own\n");
  fs::permissions(own, fs::perms::all, fs::perm_options::remove);  // no longer a program
  // The file stays present and readable, so it is the missing execute permission that makes the
  // search move on.
  fs::permissions(own, fs::perms::owner_read, fs::perm_options::add);
  EXPECT_EQ(found_in(), "cwd\n");
  fs::remove(dir / "cwd" / name);
  EXPECT_EQ(found_in(), "path\n");
  fs::remove(dir / "bin" / name);
  EXPECT_EQ(found_in(), "(not run)\n");
}

// The desktop's opener comes from PATH alone: copies planted beside the
// program or in the current folder, which a bare name finds first, never run.
TEST(DesktopOpener, ComesFromPathOnly) {
  TempDir dir;
  const fs::path log = dir / "opened.txt";
  const auto write_opener = [&log](const fs::path& path, const std::string& who) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\necho " << who << " \"$1\" > \"" << log.string() << ".tmp\"\n/bin/mv \""
                        << log.string() << ".tmp\" \"" << log.string() << "\"\n";
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
  };
  const fs::path own = fs::path(OwnExecutableFolder()) / "xdg-open";
  RemovedAtEnd remove_own(own);
  write_opener(own, "own");
  write_opener(dir / "cwd/xdg-open", "cwd");
  write_opener(dir / "bin/xdg-open", "path");
  ScopedCurrentDir here(dir / "cwd");
  ScopedEnv path("PATH", (dir / "bin").string());

  ASSERT_TRUE(OpenWithDefaultHandler("https://h.example/a b?c=$(id)"));
  for (int i = 0; i < 200 && !fs::exists(log); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(ReadFileBytes(log), "path https://h.example/a b?c=$(id)\n");
  fs::remove(dir / "bin/xdg-open");
  EXPECT_FALSE(OpenWithDefaultHandler("https://h.example/"));  // and nothing else was started
}

}  // namespace
