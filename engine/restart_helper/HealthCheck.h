#pragma once
#include <chrono>
#include <optional>
#include <string>

#include "engine/restart_helper/HelperLog.h"
#include "platform/Process.h"

// The restarted application on trial: started, and watched for `watch`. One
// that fails to start, or ends with a crash status twice in that time (it is
// started again after the first), is unhealthy: the answer says why. One that
// runs on or ends otherwise is healthy: no answer.
std::optional<std::string> HealthProblem(const ProgramLaunch& launch, std::chrono::seconds watch,
                                         const THelperLog& log);
