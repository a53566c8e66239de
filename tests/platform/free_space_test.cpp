/*
 * Checks that FreeBytes gives a positive number for an existing folder and no value, rather than
 * zero, for a missing one.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/FreeSpace.h"
#include "tests/support/TempDir.h"

namespace {

TEST(FreeSpace, AFolderHasTheFreeSpaceOfItsFileSystemAndAMissingOneNone) {
  TempDir dir;
  const std::optional<uint64_t> free = FreeBytes(dir.path().string());
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0u);
  EXPECT_EQ(FreeBytes((dir / "missing").string()), std::nullopt);
}

}  // namespace
