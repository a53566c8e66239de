/*
 * Answers a command line that needs no window: verify and repair run at once, other actions go to
 * EarlyExitFor, and FinishEarly prints the result and hands back its status.
 */
#include "app/WindowCommands.h"

#include <cstdio>

#include "app/InstallationRepair.h"
#include "app/InstallationVerify.h"
#include "suite/SuiteLocations.h"

std::optional<TEarlyExit> CommandBeforeWindow(const TProgramOptions& options) {
  if (options.action == TProgramOptions::kVerify) return VerifyInstallation(SettingsAndDataFolder());
  if (options.action == TProgramOptions::kRepair) return RepairThisInstallation();
  return EarlyExitFor(options);
}

int FinishEarly(const TEarlyExit& early) {
  std::fputs(early.out.c_str(), stdout);
  std::fputs(early.err.c_str(), stderr);
  return early.status;
}
