#pragma once
#include <string>

#include "app/My_VersionUpdating.h"

// The engine's log goes to the program's log file (none when `log` is
// empty), where the outcome of each run follows it.
void UseLogFile(TForm1& form, const std::string& log);

// The outcome of a run, for whoever started the program from a terminal, and for the log.
void ReportRunOutcome(TForm1& form, const std::string& log, const std::string& outcome);
