#include <windows.h>

#include <ole2.h>

#include <optional>
#include <string>

#include "app/ProgramLog.h"
#include "app/ProgramOptions.h"
#include "app/RunLog.h"
#include "app/WindowCommands.h"
#include "app/win32/MainWindow.h"
#include "app/win32/MessagePump.h"
#include "platform/ProgramArguments.h"

// A program of the window subsystem: its outcome still goes to the standard
// output that whoever started it gave it.
int main(int argc, char** argv) {
  const TProgramOptions options = ParseProgramOptions(ProgramArguments(argc, argv));
  if (const std::optional<TEarlyExit> early = CommandBeforeWindow(options)) return FinishEarly(*early);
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
