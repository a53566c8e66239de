// Handing over to the restart helper, which replaces the application's own
// files once it has ended and starts it again.
#include <cerrno>
#include <cstring>
#include <system_error>

#include "engine/RestartCommandLine.h"
#include "engine/RestartHelperResource.h"
#include "engine/TransferLastError.h"
#include "engine/UpdateEngine.h"
#include "engine/cabinet/SzddExpand.h"
#include "platform/AtomicFile.h"
#include "platform/CurrentFolder.h"
#include "platform/FileIO.h"
#include "platform/PathRoutines.h"
#include "platform/PathText.h"
#include "platform/Process.h"
#include "platform/ProcessInfo.h"
#include "platform/SettingsStore.h"

namespace {

// Tells the helper where the log goes. Other contents of the file stay; the
// file is replaced in one step. Without it the helper logs to "WUPDATE.LOG",
// which is no reason to keep the application from its restart.
void WriteRestartIni(const std::string& log_file_name, int health_check_seconds) {
  const std::string documents = GetShellFolder(CSIDL_PERSONAL);
  if (documents.empty()) return;
  if (auto ini =
          TSettingsKey::OpenFile(PathFromUtf8(WithTrailingDelimiter(documents) + "WUPDATE.INI"), true)) {
    ini->WriteString("CONFIG", "LOGFILENAME", log_file_name);
    ini->WriteString("CONFIG", "HEALTHCHECK", std::to_string(health_check_seconds));
  }
}

}  // namespace

void TUpdateEngine::ExtractRestartHelper() {
  const std::string folder = WinTempDir();
  const std::string packed = folder + "wusetup.ex_";
  const std::string helper = folder + "wusetup.exe";
  WriteFileAtomically(PathFromUtf8(packed), RestartHelperResource());
  // Anything but a fresh wusetup.exe would leave an older or planted file there to be started.
  const SzddExpansion expansion = ExpandSzddFile(packed);
  if (expansion.outcome != SzddOutcome::kExpanded || expansion.path != helper) {
    RemoveFile(packed);
    throw std::system_error(expansion.error ? expansion.error : std::make_error_code(std::errc::bad_message),
                            "cannot expand the restart helper " + packed);
  }
  if (!AllowOwnerToRun(helper))
    throw std::system_error(errno, std::generic_category(),
                            "cannot make the restart helper executable " + helper);
}

// The field keeps the quotes until the control file is read again; the
// helper's argument is the value itself, so a second restart quotes nothing twice.
std::string TUpdateEngine::QuoteAppParamForRestart() {
  if (!FAppParamQuoting || FAppParamQuoting->first != FAppParam)
    FAppParamQuoting.emplace(QuotedWhenBlank(FAppParam), FAppParam);
  FAppParam = FAppParamQuoting->first;
  return FAppParamQuoting->second;
}

void TUpdateEngine::DoRestart() {
  const std::string current = CurrentFolder();
  Report(msgRestartInFolder, current);
  bool cancel = false;
  DoProgressCancel(cancel);
  if (cancel) return;
  bool allow = true;
  if (OnAppRestart)
    OnAppRestart(*this, allow);
  else if (!FSilentRestart)
    allow = UserInterface().AskYesNo(FormatStatusMessage(msgAskShutdownForUpdate, ""), qsConfirmation);
  if (!allow) return;  // the components stay in the download folder

  ExtractRestartHelper();
  WriteRestartIni(LogFileName(), HealthCheckSeconds);
  const TRestartRequest request{static_cast<long>(OwnProcessId()),
                                Logging,
                                RestartProgram(FAppName, current, AutoRestart),
                                QuoteAppParamForRestart(),
                                UseWinTempDir ? WinTempDir() : TempDirectory,
                                FAppComps};
  Report(msgSpawn, RestartCommandLine(request));
  const std::string helper = WinTempDir() + "wusetup.exe";
  ProgramLaunch launch;
  launch.args.push_back(helper);
  for (std::string& arg : RestartArguments(request)) launch.args.push_back(std::move(arg));
  // The helper inherits our current folder: the application's, during a run.
  if (const int error = StartDetached(launch)) {
    // Nobody would put the components in place: the application goes on as after a refusal.
    SetTransferLastError(error, "Cannot start " + helper + ": " + StartFailureText(error));
    Error();
    return;
  }
  FHandedOver = true;
  if (OnAppDoClose)
    OnAppDoClose(*this);
  else
    UserInterface().RequestApplicationEnd();
}
