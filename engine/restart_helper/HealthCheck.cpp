#include "engine/restart_helper/HealthCheck.h"

#include <algorithm>

std::optional<std::string> HealthProblem(const ProgramLaunch& launch, std::chrono::seconds watch,
                                         const THelperLog& log) {
  const auto deadline = std::chrono::steady_clock::now() + watch;
  for (int crashes = 0;;) {
    TWatchedProgram program;
    if (const int error = program.Start(launch)) {
      log.Always("UPD restart failed: " + StartFailureText(error));
      return "it did not start: " + StartFailureText(error);
    }
    if (crashes == 0) log.Always("UPD has EXE restarted");
    const auto left =
        std::max(std::chrono::steady_clock::duration::zero(), deadline - std::chrono::steady_clock::now());
    const std::optional<TProgramEnd> end =
        program.WaitFor(std::chrono::duration_cast<std::chrono::milliseconds>(left));
    if (!end || !end->crashed) return std::nullopt;
    const std::string status = std::to_string(end->exit_code);
    log.Always("UPD the application ended with crash status " + status);
    if (++crashes == 2) return "it ended with crash status " + status + " twice";
  }
}
