#include <optional>
#include <string>

#include "app/ProgramLog.h"
#include "app/ProgramOptions.h"
#include "app/RunLog.h"
#include "app/WindowCommands.h"
#include "app/qt/EndOnSignal.h"
#include "app/qt/MainWindow.h"
#include "app/qt/NoBusLaunch.h"
#include "app/qt/TopLevelErrorReport.h"
#include "platform/ProgramArguments.h"

// The toolkit sees only the program's name: its own options are not the program's.
int main(int argc, char** argv) {
  const TProgramOptions options = ParseProgramOptions(ProgramArguments(argc, argv));
  if (const std::optional<TEarlyExit> early = CommandBeforeWindow(options)) return FinishEarly(*early);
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
