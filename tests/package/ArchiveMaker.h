#pragma once
// Package archives for the tests, made by independent tools: Info-ZIP's `zip`
// and Python's zipfile (through zip_fixtures.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

inline constexpr const char* kPython = "/usr/bin/python3";

// Writes `files` into a fresh staging folder, with the permission bits that
// `modes` gives some of them, and packs them, in the given order, with `zip`
// and its extra options.
inline std::filesystem::path ZipWithTool(const TempDir& tmp, const std::string& archive,
                                         const std::vector<std::pair<std::string, std::string>>& files,
                                         const std::vector<std::string>& options = {},
                                         const std::map<std::string, std::filesystem::perms>& modes = {}) {
  const std::string staging = "staging-" + archive;
  std::vector<std::string> argv = {"zip", "-q", "-X"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back((tmp / archive).string());
  for (const auto& [name, bytes] : files) {
    auto path = tmp.Write(staging + "/" + name, bytes);
    if (auto mode = modes.find(name); mode != modes.end()) std::filesystem::permissions(path, mode->second);
    argv.push_back(name);
  }
  CommandResult r = RunCommand(argv, (tmp / staging).string());
  EXPECT_EQ(r.exit_code, 0) << r.output;
  return tmp / archive;
}

// Makes an archive with zip_fixtures.py from its JSON description.
inline std::filesystem::path ZipWithPython(const TempDir& tmp, const std::string& archive,
                                           const std::string& json) {
  auto script = SourceDir() / "tests/package/zip_fixtures.py";
  CommandResult r = RunCommand({kPython, script.string(), (tmp / archive).string(), json});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  return tmp / archive;
}

// Every file below `folder`, relative to it, sorted.
inline std::vector<std::string> FilesBelow(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (!e.is_directory()) names.push_back(std::filesystem::relative(e.path(), folder).generic_string());
  std::sort(names.begin(), names.end());
  return names;
}
