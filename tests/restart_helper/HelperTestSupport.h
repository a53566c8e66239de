#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

// A scratch machine for runs of the restart helper: a home with its Documents
// folder (WUPDATE.INI, WUPDATE.LOG), the folders the prefixes stand for, a
// source folder with the components and the application folder the helper
// runs in. Nothing outside the scratch folder is touched.
class HelperRun : public ::testing::Test {
 protected:
  HelperRun() {
    for (const fs::path& p : {docs, app, src, sys, win, machine, tmp}) fs::create_directories(p);
    env_.emplace_back(std::make_unique<ScopedEnv>("HOME", (dir / "home").string()));
    env_.emplace_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", std::nullopt));
    env_.emplace_back(std::make_unique<ScopedEnv>("TMPDIR", tmp.string()));
    env_.emplace_back(std::make_unique<ScopedEnv>("KV_SYSTEM_FOLDER", sys.string()));
    env_.emplace_back(std::make_unique<ScopedEnv>("KV_WINDOWS_FOLDER", win.string()));
    env_.emplace_back(std::make_unique<ScopedEnv>("KV_MACHINE_SETTINGS_FOLDER", machine.string()));
    // "/" and ":" in the log's times.
    env_.emplace_back(std::make_unique<ScopedEnv>("LC_ALL", "C"));
  }

  // Starts wusetup.exe in the application folder with these arguments after
  // its own name; its output goes to a file, so nothing waits on a pipe.
  pid_t Start(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{KV_RESTART_HELPER};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = fork();
    if (pid == 0) {
      const int out = open((dir / "helper.out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(out, 1), dup2(out, 2);
      if (chdir(app.c_str()) != 0) _exit(127);
      std::vector<char*> raw;
      for (auto& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      execv(raw[0], raw.data());
      _exit(127);
    }
    return pid;
  }
  static int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Run(const std::vector<std::string>& args) const { ASSERT_EQ(Wait(Start(args)), 0); }

  // The texts of the log's lines, each line checked for the helper's form.
  static std::vector<std::string> LogTexts(const fs::path& log) {
    static const std::regex line(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d : \[000\] (.*)\r)");
    std::vector<std::string> texts;
    std::ifstream in(log);
    for (std::string l; std::getline(in, l);) {
      std::smatch m;
      if (std::regex_match(l, m, line))
        texts.push_back(m[1]);
      else
        texts.push_back("NOT A HELPER LINE: " + l);
    }
    return texts;
  }
  std::vector<std::string> LogTexts() const { return LogTexts(docs / "WUPDATE.LOG"); }
  // The log's texts after the three opening lines of a logging run.
  std::vector<std::string> WorkTexts() const {
    auto texts = LogTexts();
    EXPECT_GE(texts.size(), 3u);
    return std::vector<std::string>(texts.begin() + std::min<ptrdiff_t>(3, texts.size()), texts.end());
  }

  static fs::path WriteScript(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
    return path;
  }
  // A program that writes its argument count, its arguments and its working
  // folder, one per line, to `marker`.
  static fs::path WriteMarkerProgram(const fs::path& path, const fs::path& marker) {
    return WriteScript(path, "{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; pwd; } > '" +
                                 marker.string() + ".part' && mv '" + marker.string() + ".part' '" +
                                 marker.string() + "'\n");
  }
  // What a program started on its own wrote; false after ten seconds.
  static bool WaitForFile(const fs::path& file) {
    for (int i = 0; i < 1000 && !fs::exists(file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(file);
  }
  static std::vector<std::string> Lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  TempDir dir;
  const fs::path docs = dir / "home/Documents";
  const fs::path app = dir / "app";
  const fs::path src = dir / "src";
  const fs::path sys = dir / "sys";
  const fs::path win = dir / "win";
  const fs::path machine = dir / "machine";
  const fs::path tmp = dir / "tmp";
  // Folders as the helper writes them in its log.
  const std::string app_ = app.string() + "/";
  const std::string src_ = src.string() + "/";

 private:
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};
