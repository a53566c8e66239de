// A folder's write check makes a file to know, and leaves nothing behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/FolderWriteCheck.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The folder is tried with and without a trailing slash, and must still be empty after both tries.
TEST(FolderWriteCheck, AWritableFolderPassesAndKeepsNothingOfTheTry) {
  TempDir dir;
  fs::create_directories(dir / "empty");
  EXPECT_EQ(FolderWriteRefusal((dir / "empty").string()), 0);
  EXPECT_EQ(FolderWriteRefusal((dir / "empty").string() + "/"), 0);
  EXPECT_TRUE(fs::is_empty(dir / "empty"));
}

// A missing folder must give exactly ENOENT; for a file in the folder's place any error number
// other than 0 will do.
TEST(FolderWriteCheck, WhatIsNoFolderIsRefused) {
  TempDir dir;
  dir.Write("file.txt", "a file");
  EXPECT_EQ(FolderWriteRefusal((dir / "missing").string()), ENOENT);
  EXPECT_NE(FolderWriteRefusal((dir / "file.txt").string()), 0);
}

}  // namespace
