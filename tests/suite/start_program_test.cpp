#include "suite/StartAnAppU.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

fs::path WriteExecutable(const TempDir& dir, std::string_view name, std::string_view text) {
  const fs::path path = dir.Write(name, text);
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
  return path;
}

// The started program is detached: wait (bounded) for the file it writes to be complete.
std::string WaitForLines(const fs::path& file, size_t lines) {
  for (int i = 0; i < 200; ++i) {
    if (fs::exists(file)) {
      const std::string text = ReadFileBytes(file);
      if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "(not written)";
}

TEST(StartProgram, RunsProgramInWorkingFolderWithSplitParameters) {
  TempDir dir;
  const fs::path work = dir / "work folder";
  fs::create_directories(work);
  const fs::path out = dir / "out.txt";
  const fs::path script = WriteExecutable(dir, "prog.sh",
                                          "#!/bin/sh\n"
                                          "{ pwd; echo \"$#\"; echo \"$2\"; echo \"$3\"; } > \"$1.tmp\"\n"
                                          "mv \"$1.tmp\" \"$1\"\n");
  const std::string params = "\"" + out.string() + "\" \"two words\" \\last";
  ASSERT_TRUE(StartProgram(script.string(), work.string(), params));
  EXPECT_EQ(WaitForLines(out, 4), fs::canonical(work).string() + "\n3\ntwo words\n\\last\n");
}

TEST(StartProgram, FailsWhenNothingCanBeStarted) {
  TempDir dir;
  const fs::path garbage = WriteExecutable(dir, "garbage.bin", "\x01\x02 not a program format\n");
  const fs::path script = WriteExecutable(dir, "ok.sh", "#!/bin/sh\nexit 0\n");
  struct Case {
    const char* what;
    std::string file;
    std::string working_folder;
  } cases[] = {
      {"missing program", (dir / "Korvel7.exe").string(), dir.path().string()},
      {"empty name", "", dir.path().string()},
      {"exec refuses the file", garbage.string(), dir.path().string()},
      {"missing working folder", script.string(), (dir / "no such folder").string()},
  };
  for (const Case& c : cases) EXPECT_FALSE(StartProgram(c.file, c.working_folder, "")) << c.what;
}

TEST(StartProgram, HandsDocumentsToTheDesktopOpener) {
  TempDir dir;
  const fs::path bin = dir / "bin";
  const fs::path log = dir / "opened.txt";
  WriteExecutable(dir, "bin/xdg-open",
                  "#!/bin/sh\n{ pwd; echo \"$#\"; echo \"$1\"; } > \"" + log.string() + ".tmp\"\nmv \"" +
                      log.string() + ".tmp\" \"" + log.string() + "\"\n");
  const fs::path document = dir.Write("Korvel7.exe", "MZ: a program of another system, not runnable here");
  {
    ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
    ASSERT_TRUE(StartProgram(document.string(), dir.path().string(), "ignored for documents"));
  }
  EXPECT_EQ(WaitForLines(log, 3), fs::canonical(dir.path()).string() + "\n1\n" + document.string() + "\n");
}

TEST(StartProgram, DocumentWithoutDesktopOpenerFails) {
  TempDir dir;
  const fs::path document = dir.Write("notes.txt", "text");
  ScopedEnv path("PATH", (dir / "empty-bin").string());
  EXPECT_FALSE(StartProgram(document.string(), dir.path().string(), ""));
}

}  // namespace
