#pragma once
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
