#pragma once
#include <string>
#include <vector>

#include "engine/InstalledManifest.h"

// An installed file that is not as its manifest records it.
struct TFileFinding {
  std::string path;
  std::string problem;  // "missing", or why it is damaged
};

// Checks every file the manifest names, in its order: there, a regular file
// of its size and sha256. The files are read on a few threads at once.
std::vector<TFileFinding> CheckInstalledFiles(const TInstalledManifest& manifest);
