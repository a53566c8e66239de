#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "tools/release/ReleaseLayout.h"

struct TMakeOptions {
  std::string base_url;  // the release folder's address as clients see it
  std::string descr;     // [update] descr; empty keeps the one written before
};

struct TMadeFile {
  std::string name;     // in its package
  std::string package;  // the package's file name, as served
  uintmax_t size = 0;
  std::string version;  // of a program file with a version resource, else empty
};

struct TMadeText {
  std::string source;  // beside files/
  std::string served;  // the copy's name, as the control file gives it
};

struct TMadeRelease {
  std::vector<TMadeFile> files;
  std::vector<std::string> packages;  // paths
  std::vector<TMadeText> texts;
  std::string date, time;  // UTC, as written
};

// Packs the files of `release_folder`/files into one package per kind and
// writes the control file for them: a release dated now in UTC, each package's
// address below the base URL, its size and sha256, the texts found beside it.
// Packages and texts get names of their own digest (ServedFileName), and those
// of the control file replaced that the new one does not name are removed.
// The sections of an existing control file that the tool does not write
// (actions, the application's, custom ones) and the hand-written keys of
// [update] and of the text sections are kept. A file that no client would
// install refuses the whole release (TReleaseError naming every such file),
// and then nothing is written.
TMadeRelease MakeRelease(const std::filesystem::path& release_folder, const TMakeOptions& options);
