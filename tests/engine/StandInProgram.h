#pragma once
// Programs the engine starts, stood in for by one that records how it was
// started: a shell script on Linux, a copy of stand_in_program.exe on Windows
// (which starts only its own program files).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/PathText.h"
#include "platform/ProcessInfo.h"
#include "tests/support/TempDir.h"

// What a program's name ends in: Windows finds ".exe" for a bare name.
#ifdef _WIN32
inline constexpr const char kProgramExtension[] = ".exe";
inline constexpr char kPathListSeparator = ';';
#else
inline constexpr const char kProgramExtension[] = "";
inline constexpr char kPathListSeparator = ':';
#endif

// The file a stand-in writes its arguments to, one a line, once it has them all.
inline std::filesystem::path Args(const std::filesystem::path& program) { return program.string() + ".args"; }

// A stand-in at dir/relative (with the system's program extension): it
// records its arguments in Args(program), prints them as one line on its
// standard output and ends with the number in program + ".code" (0 without
// that file).
inline std::filesystem::path RecordingProgram(const TempDir& dir, const std::string& relative) {
  namespace fs = std::filesystem;
  const fs::path program = dir / (relative + kProgramExtension);
  fs::create_directories(program.parent_path());
#ifdef _WIN32
  fs::copy_file(PathFromUtf8(OwnExecutableFolder()) / "stand_in_program.exe", program,
                fs::copy_options::overwrite_existing);
#else
  const std::string args = Args(program).string();
  dir.Write(relative, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + args +
                          ".part\"\nmv \"" + args + ".part\" \"" + args + "\"\necho \"$@\"\ncode=0\n[ -f \"" +
                          program.string() + ".code\" ] && code=$(cat \"" + program.string() +
                          ".code\")\nexit \"$code\"\n");
  chmod(program.c_str(), 0755);
#endif
  return program;
}

// The arguments a started program recorded; none when it did not run within ten seconds.
inline std::optional<std::string> WaitForArgs(const std::filesystem::path& program) {
  for (int i = 0; i < 1000; ++i) {
    if (std::filesystem::exists(Args(program))) return ReadFileBytes(Args(program));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}
