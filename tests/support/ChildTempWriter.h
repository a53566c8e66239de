#pragma once
// A writer of a temporary file in another process, to leave the file behind
// as a killed writer does, or to hold it live. Header-only: the tests that
// use it link the platform layer anyway.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/StaleTempFiles.h"

#ifdef _WIN32
#include "platform/FolderWalk.h"

// On Windows the writer's hold on its file is its handle, which the system
// closes when the writer is killed: the handle held here stands for the
// writer, and closing it is the kill.
class TChildTempWriter {
 public:
  explicit TChildTempWriter(const std::filesystem::path& target) {
    TFileHandle dir = OpenFolder(target.parent_path().string());
    std::string name;
    file_ = CreateLockedTempFile(
        dir.Get(), [&] { return PartNameBeside(target.filename().string()); }, 0666, name);
    EXPECT_TRUE(file_ && WriteAll(file_.Get(), "the first half", 14)) << "no temporary file for " << target;
    temp_ = target.parent_path() / name;
  }
  TChildTempWriter(const TChildTempWriter&) = delete;
  TChildTempWriter& operator=(const TChildTempWriter&) = delete;

  const std::filesystem::path& temp() const { return temp_; }
  void Kill() { file_.Close(); }

 private:
  TFileHandle file_;
  std::filesystem::path temp_;
};
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

class TChildTempWriter {
 public:
  // The child begins a named, locked temporary file beside `target` (as a
  // writer does between naming its file and the rename, or where the file
  // system has no unnamed files), writes part of it, reports its path and
  // waits to be killed.
  explicit TChildTempWriter(const std::filesystem::path& target) {
    int report[2];
    if (pipe(report) != 0) {
      ADD_FAILURE() << "no pipe";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(report[0]);
      const std::filesystem::path folder = target.parent_path();
      TFileHandle dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      std::string name;
      TFileHandle file = CreateLockedTempFile(
          dir.Get(), [&] { return PartNameBeside(target.filename().string()); }, 0666, name);
      if (!file || !WriteAll(file.Get(), "the first half", 14)) _exit(1);
      const std::string temp = (folder / name).string() + "\n";
      if (write(report[1], temp.data(), temp.size()) != ssize_t(temp.size())) _exit(1);
      for (;;) pause();
    }
    close(report[1]);
    std::string line;
    char c;
    while (read(report[0], &c, 1) == 1 && c != '\n') line += c;
    close(report[0]);
    EXPECT_FALSE(line.empty()) << "the child made no temporary file for " << target;
    temp_ = line;
  }
  ~TChildTempWriter() { Kill(); }
  TChildTempWriter(const TChildTempWriter&) = delete;
  TChildTempWriter& operator=(const TChildTempWriter&) = delete;

  const std::filesystem::path& temp() const { return temp_; }
  // Kills the child mid-write and waits until it is gone.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::filesystem::path temp_;
};
#endif
