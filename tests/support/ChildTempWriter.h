#pragma once
// A writer of a temporary file in another process, to leave the file behind
// as a killed writer does, or to hold it live. Header-only: the tests that
// use it link the platform layer anyway.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/AtomicFile.h"

class TChildTempWriter {
 public:
  // The child begins a TAtomicFile for `target`, writes part of it, reports
  // its temporary path and waits to be killed.
  explicit TChildTempWriter(const std::filesystem::path& target) {
    int report[2];
    if (pipe(report) != 0) {
      ADD_FAILURE() << "no pipe";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(report[0]);
      try {
        TAtomicFile file(target);
        file.Write("the first half of a file");
        const std::string temp = file.TempPath().string() + "\n";
        if (write(report[1], temp.data(), temp.size()) != ssize_t(temp.size())) _exit(1);
        for (;;) pause();
      } catch (...) {
        _exit(1);
      }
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
