// Running an outside program (the patch utility) to its end.
#include <string>

#include "engine/TransferLastError.h"
#include "engine/UpdateEngine.h"
#include "platform/ProgramCommandLine.h"

bool TUpdateEngine::ExecuteAndWait(const std::string& command, bool /*showWindow*/, bool showAnimation,
                                   const std::string& caption, const std::string& message) {
  DoStatus(msgExec, "Exec: " + command, 18, 0);
  // Lives until the program has ended. Whether the program's own window shows
  // is up to the program here.
  std::unique_ptr<TAnimationWindow> animation;
  if (showAnimation) animation = UserInterface().ShowAnimation(caption, message);
  // Blocks this thread without pumping messages, as the caller expects.
  const ProgramOutcome run = RunAndWait(LaunchFromCommandLine(command));
  if (run.error != 0) {
    SetTransferLastSystemError(run.error);
    return false;
  }
  if (run.exit_code == 0) return true;
  // Exit codes are kept apart from system error numbers this way.
  SetTransferLastError(run.exit_code + 8192, "Program ended with exit code " + std::to_string(run.exit_code));
  return false;
}
