#include <windows.h>

#include <ole2.h>

#include <cstdio>
#include <optional>
#include <string>

#include "app/InstallationRepair.h"
#include "app/InstallationVerify.h"
#include "app/ProgramLog.h"
#include "app/ProgramOptions.h"
#include "app/RunLog.h"
#include "app/win32/MainWindow.h"
#include "app/win32/MessagePump.h"
#include "platform/ProgramArguments.h"
#include "suite/SuiteLocations.h"

// A program of the window subsystem: its outcome still goes to the standard
// output that whoever started it gave it.
int main(int argc, char** argv) {
  const TProgramOptions options = ParseProgramOptions(ProgramArguments(argc, argv));
  std::optional<TEarlyExit> early = EarlyExitFor(options);
  if (options.action == TProgramOptions::kVerify) early = VerifyInstallation(SettingsAndDataFolder());
  if (options.action == TProgramOptions::kRepair) early = RepairThisInstallation();
  if (early) {
    std::fputs(early->out.c_str(), stdout);
    std::fputs(early->err.c_str(), stderr);
    return early->status;
  }
  // The shell's folder dialog of the new style needs the window's thread in an apartment.
  const HRESULT ole = OleInitialize(nullptr);
  int status = esFailed;
  {
    TWin32MainWindow window;
    TForm1& form = window.form;
    const std::string log = PrepareLogFile(options.log_file);
    window.run_finished = [&](const std::string& outcome) { ReportRunOutcome(form, log, outcome); };
    if (window.Create()) {
      UseLogFile(form, log);
      window.Show();
      RunMessageLoop(window.Handle());
      status = ExitStatusOf(form.LastOutcome());
    }
  }
  if (SUCCEEDED(ole)) OleUninitialize();
  return status;
}
