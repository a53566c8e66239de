#include "engine/restart_helper/HelperMain.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/InstallationLock.h"
#include "engine/restart_helper/ComponentInstall.h"
#include "engine/restart_helper/HealthCheck.h"
#include "engine/restart_helper/HelperArguments.h"
#include "engine/restart_helper/HelperLog.h"
#include "engine/restart_helper/HelperRelease.h"
#include "platform/CommandLine.h"
#include "platform/CurrentFolder.h"
#include "platform/PathRoutines.h"
#include "platform/Process.h"
#include "platform/ProcessWait.h"

namespace {

// The program with its parameters split as a command line is; a single blank is none.
ProgramLaunch RestartLaunch(const THelperArguments& args) {
  ProgramLaunch launch;
  // Pushed whole, so a program path with blanks stays one argument; only the parameters are split.
  launch.args.push_back(args.program);
  if (args.parameters != " ")
    for (std::string& p : SplitCommandLine(args.parameters)) launch.args.push_back(std::move(p));
  return launch;
}

// An updater started while the helper works would take the update's backup
// for an interrupted one and put it back under the helper's copies: the
// helper holds the installation as an update run does. One that another
// updater keeps past the time leaves the update to that updater.
constexpr auto kInstallationWait = std::chrono::seconds(60);

std::optional<TFileLock> HoldInstallationWaiting(const std::string& folder, const THelperLog& log) {
  const auto until = std::chrono::steady_clock::now() + kInstallationWait;
  bool logged = false;
  for (;;) {
    if (std::optional<TFileLock> lock = HoldInstallation(folder)) return lock;
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    if (!std::exchange(logged, true)) log.Line("UPD waiting for the updater at work on this installation");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

int RunRestartHelper(const std::vector<std::string>& argv) {
  const std::string current = CurrentFolder();
  const auto args = ReadHelperArguments(argv, current);
  if (!args) return 0;

  const auto wait_start = std::chrono::system_clock::now();
  // The application's own files are in use until its process has ended.
  if (args->wait_for > 0) WaitForEarlierProcessEnd(args->wait_for);
  const auto wait_end = std::chrono::system_clock::now();

  const TRestartSettings settings = TakeLogFileNameFromRestartIni();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  const THelperLog log(args->logging);
  log.Line("UPD v2.0.4.0 started");
  log.Line("UPD current directory: " + current);
  log.Line("UPD waited from " + LogTimeWithMilliseconds(wait_start) + " to " +
           LogTimeWithMilliseconds(wait_end) + " for application close");

  std::optional<TFileLock> installation;
  bool held = true;
  try {
    installation = HoldInstallationWaiting(current, log);
    held = installation.has_value();
  } catch (const std::system_error& e) {
    log.Line(std::string("UPD cannot take the installation's lock: ") + e.what());
  }
  if (!held) log.Always("UPD another updater holds this installation: the update is left to it");

  THelperRelease release(args->source_folder, log);
  bool on_trial = false;
  if (held && release.Start()) {
    TComponentInstaller installer(log, WithTrailingDelimiter(current));
    installer.KeepIn(release.Backup());
    for (const std::string& component : args->components)
      installer.Install(component, args->source_folder, WithTrailingDelimiter(current));
    // An update whose application is watched is complete only once it has proved itself.
    on_trial = !installer.CopyFailed() && release.Backup() && args->program != "null" &&
               settings.health_check.count() > 0;
    if (!on_trial) release.Finish(installer.CopyFailed());
  }

  if (args->program == "null") return 0;
  log.Line("UPD restart " + args->program + " " + args->parameters);
  if (on_trial) {
    const std::optional<std::string> problem =
        HealthProblem(RestartLaunch(*args), settings.health_check, log);
    if (!problem) {
      release.Finish(false);
      return 0;
    }
    release.PutBackUnhealthy(*problem);
  }
  if (const int error = StartDetached(RestartLaunch(*args)))
    log.Always("UPD restart failed: " + StartFailureText(error));
  else
    log.Always("UPD has EXE restarted");
  return 0;
}
