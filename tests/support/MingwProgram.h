#pragma once
// Small PE programs linked by the MinGW tools, with or without a version resource.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

inline bool HaveMingwTools() {
  for (const char* tool :
       {"x86_64-w64-mingw32-windres", "x86_64-w64-mingw32-as", "x86_64-w64-mingw32-ld", "cpp"})
    if (!HaveProgram(tool)) return false;
  return true;
}

// A minimal program linked by the MinGW tools; with a version resource of
// that file version ("7,0,5,0") when `version` is not empty.
inline std::filesystem::path BuildProgram(const TempDir& dir, const std::string& name,
                                          const std::string& version) {
  auto run = [&](const std::vector<std::string>& argv) {
    auto r = RunCommand(argv, dir.path().string());
    EXPECT_EQ(r.exit_code, 0) << argv[0] << ": " << r.output;
  };
  dir.Write(name + ".s", ".globl _start\n.text\n_start: ret\n");
  run({"x86_64-w64-mingw32-as", name + ".s", "-o", name + ".o"});
  std::vector<std::string> link{"x86_64-w64-mingw32-ld", "-s", "-e", "_start", name + ".o"};
  if (!version.empty()) {
    dir.Write(name + ".rc",
              "1 VERSIONINFO\nFILEVERSION " + version + "\nPRODUCTVERSION 9,9,9,9\nBEGIN\nEND\n");
    run({"x86_64-w64-mingw32-windres", "--preprocessor=cpp", "-O", "coff", name + ".rc", "-o",
         name + ".res.o"});
    link.push_back(name + ".res.o");
  }
  link.insert(link.end(), {"-o", name + ".exe"});
  run(link);
  return dir / (name + ".exe");
}
