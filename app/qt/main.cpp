#include <cstdio>
#include <optional>
#include <string>

#include "app/InstallationRepair.h"
#include "app/InstallationVerify.h"
#include "app/ProgramLog.h"
#include "app/ProgramOptions.h"
#include "app/RunLog.h"
#include "app/qt/EndOnSignal.h"
#include "app/qt/MainWindow.h"
#include "app/qt/NoBusLaunch.h"
#include "app/qt/TopLevelErrorReport.h"
#include "platform/ProgramArguments.h"
#include "suite/SuiteLocations.h"

// The toolkit sees only the program's name: its own options are not the program's.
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
  int toolkit_argc = 1;
  char* toolkit_argv[] = {argv[0], nullptr};
  std::optional<TNoBusLaunch> no_bus_launch(std::in_place);
  TReportingApplication app(toolkit_argc, toolkit_argv);
  TQtMainWindow window;
  TForm1& form = window.form;
  no_bus_launch.reset();
  const std::string log = PrepareLogFile(options.log_file);
  UseLogFile(form, log);
  QObject::connect(&window, &TQtMainWindow::RunFinished,
                   [&](const QString& outcome) { ReportRunOutcome(form, log, outcome.toStdString()); });
  TEndOnSignal end_on_signal(window);
  window.show();
  app.exec();
  return ExitStatusOf(form.LastOutcome());
}
