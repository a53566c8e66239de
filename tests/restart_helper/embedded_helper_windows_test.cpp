// The helper as the engine carries it: the resource expands to the built
// (stripped) program, and that program does its work as a Windows program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/RestartHelperResource.h"
#include "engine/cabinet/SzddExpand.h"
#include "platform/Process.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(EmbeddedHelper, ExpandsToTheHelperProgramWhichRuns) {
  TempDir dir;
  const fs::path packed = dir.Write("wusetup.ex_", RestartHelperResource());
  const SzddExpansion expansion = ExpandSzddFile(packed.string());
  ASSERT_EQ(expansion.outcome, SzddOutcome::kExpanded) << expansion.error.message();
  EXPECT_EQ(fs::path(expansion.path), dir / "wusetup.exe");
  EXPECT_EQ(ReadFileBytes(dir / "wusetup.exe"),
            ReadFileBytes(fs::path(std::getenv("KV_BUILD_DIR")) / "engine/upd/wusetup.exe"));

  // No process to wait for, no program to start: one replacement copy into its current folder.
  dir.Write("src/tool.dll_NEW", "new library");
  dir.Write("app/tool.dll", "old library");
  const ProgramOutcome run =
      RunAndWait({{expansion.path, "0", "X", "null", " ", (dir / "src").string() + "\\", "tool.dll_NEW"},
                  (dir / "app").string(),
                  (dir / "helper.out").string()});
  ASSERT_TRUE(run.Succeeded()) << run.error << "/" << run.exit_code;
  EXPECT_EQ(ReadFileBytes(dir / "app/tool.dll"), "new library");
}

}  // namespace
