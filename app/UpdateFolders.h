#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The folders an update writes, each checked before anything of the release
// is fetched, so that a release is never installed into one folder and
// refused by the other.
struct TFolderToWrite {
  std::string role;  // how the window names it: "program folder", ...
  std::string path;  // empty: not known
  std::string hint;  // what to do when it is not known
};

// The first folder that is not known or in which no file can be made, and
// why, in words for the status line; empty when every one can take the update.
std::string FolderProblem(const std::vector<TFolderToWrite>& folders);

// Bytes of a release that are to be written into a folder.
struct TSpaceNeed {
  std::string folder;
  uint64_t bytes = 0;
};

// The first file system that has less space free than the files written
// into its folders need together, in words for the status line; empty when
// everything fits, or where the system cannot tell.
std::string SpaceProblem(const std::vector<TSpaceNeed>& needs);

// Whether two folders (made or still to be made) are on one file system.
bool SameFileSystem(const std::string& a, const std::string& b);
