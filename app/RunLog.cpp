#include "app/RunLog.h"

#include <cstdio>

#include "app/ProgramOptions.h"
#include "app/RunOutcome.h"

void UseLogFile(TForm1& form, const std::string& log) {
  if (log.empty()) return;
  form.UpdateEngine4.SetLogFileName(log);
  form.UpdateEngine4.Logging = true;
  form.UpdateEngine4.AddToLog(ProgramVersionText() + " started");
}

// The log first: whoever has read the printed outcome may end the program and still find it there.
void ReportRunOutcome(TForm1& form, const std::string& log, const std::string& outcome) {
  if (!log.empty())
    form.UpdateEngine4.AddToLog("Outcome : " + outcome + " (exit status " +
                                std::to_string(ExitStatusOf(form.LastOutcome())) + ")");
  std::printf("%s\n", outcome.c_str());
  std::fflush(stdout);
}
