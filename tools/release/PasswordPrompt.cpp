/*
 * Reads one line from the terminal with echo switched off, on Windows and POSIX. The quiet object
 * saves the terminal mode, and its destructor restores it on each return path.
 */
#include "tools/release/PasswordPrompt.h"

#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Echo off for as long as it lives.
class TQuietInput {
 public:
  TQuietInput() {
#ifdef _WIN32
    input_ = GetStdHandle(STD_INPUT_HANDLE);
    terminal_ = GetConsoleMode(input_, &mode_) != 0;
    if (terminal_) SetConsoleMode(input_, mode_ & ~DWORD(ENABLE_ECHO_INPUT));
#else
    terminal_ = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &mode_) == 0;
    if (terminal_) {
      termios quiet = mode_;
      quiet.c_lflag &= ~tcflag_t(ECHO);
      // TCSAFLUSH also drops input typed before the prompt, so early keys do not end up in the
      // password.
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
#endif
  }
  ~TQuietInput() {
    if (!terminal_) return;
#ifdef _WIN32
    SetConsoleMode(input_, mode_);
#else
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &mode_);
#endif
  }
  TQuietInput(const TQuietInput&) = delete;
  TQuietInput& operator=(const TQuietInput&) = delete;
  bool Terminal() const { return terminal_; }

 private:
  bool terminal_ = false;
#ifdef _WIN32
  HANDLE input_ = nullptr;
  DWORD mode_ = 0;
#else
  termios mode_{};
#endif
};

}  // namespace

std::optional<std::string> PromptForPassword(const std::string& prompt) {
  const TQuietInput quiet;
  if (!quiet.Terminal()) return std::nullopt;
  std::fprintf(stderr, "%s", prompt.c_str());
  std::fflush(stderr);
  std::string password;
  const bool read = static_cast<bool>(std::getline(std::cin, password));
  // The user's Enter was not echoed, so the line break is printed here.
  std::fprintf(stderr, "\n");
  // End of input before any character gives nullopt, while a bare Enter gives an empty password.
  if (!read) return std::nullopt;
  return password;
}
