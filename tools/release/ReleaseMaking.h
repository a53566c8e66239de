#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "tools/release/DeltaMaking.h"
#include "tools/release/ReleaseLayout.h"

struct TMakeOptions {
  std::string base_url;                 // the release folder's address as clients see it
  std::string descr;                    // [update] descr; empty keeps the one written before
  std::filesystem::path previous = {};  // the release folder of the release before, or empty
};

struct TMadeFile {
  std::string name;     // in its package
  std::string package;  // the package's file name, as served
  uintmax_t size = 0;
  std::string version;      // of a program file with a version resource, else empty
  std::string change = {};  // with a release before: "added", "changed" or "unchanged"
};

struct TMadeText {
  std::string source;  // beside files/
  std::string served;  // the copy's name, as the control file gives it
};

struct TMadeRelease {
  std::vector<TMadeFile> files;
  std::vector<std::string> packages;  // paths
  std::vector<TMadeText> texts;
  std::vector<TMadeDelta> deltas;
  std::string date, time;  // UTC, as written
  // With a release before: the files it had and this one has not, when it was
  // made, and the file whose time tells installations apart.
  std::vector<std::string> removed;
  std::string previous_date, dating_file;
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
// With the release before, the files it had with the same bytes go into
// packages of their own ("-unchanged") that a client fetches only when the
// file that dates its installation ([update] localversion, a program file of
// the release, which every installation fetches) is older than that release.
// Each package also gets a delta against each earlier release folder of
// `delta_from`, offered in its file section.
TMadeRelease MakeRelease(const std::filesystem::path& release_folder, const TMakeOptions& options,
                         const std::vector<std::filesystem::path>& delta_from = {});
