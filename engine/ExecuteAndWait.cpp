// Running an outside program (the patch utility) to its end.
#include <cstdio>
#include <string>

#include "engine/TransferLastError.h"
#include "engine/UpdateEngine.h"
#include "platform/Process.h"

namespace {

// Codes past the positive ones are the status of a program that Windows ended
// (0xC0000005 for an access violation), written as the system writes them.
std::string ExitCodeText(int code) {
  if (code >= 0) return std::to_string(code);
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", unsigned(code));
  return text;
}

}  // namespace

bool TUpdateEngine::ExecuteAndWait(const std::string& command, const ProgramLaunch& launch,
                                   bool /*showWindow*/, bool showAnimation, const std::string& caption,
                                   const std::string& message) {
  Report(msgExec, "Exec: " + command);
  // Lives until the program has ended. Whether the program's own window shows
  // is up to the program here.
  std::unique_ptr<TAnimationWindow> animation;
  if (showAnimation) animation = UserInterface().ShowAnimation(caption, message);
  // Blocks this thread without pumping messages, as the caller expects.
  const ProgramOutcome run = RunAndWait(launch);
  if (run.error != 0) {
    SetTransferLastSystemError(run.error);
    return false;
  }
  if (run.exit_code == 0) return true;
  // Exit codes are kept apart from system error numbers this way (the sum
  // wraps as 32-bit error numbers do).
  SetTransferLastError(int(unsigned(run.exit_code) + 8192u),
                       "Program ended with exit code " + ExitCodeText(run.exit_code));
  return false;
}
