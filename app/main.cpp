#include <cstdio>

#include "app/My_VersionUpdating.h"
#include "app/TopLevelErrorReport.h"

// The program takes no arguments: the toolkit sees only the program's name, so
// that whatever is given (toolkit options included) is ignored.
int main(int, char** argv) {
  int toolkit_argc = 1;
  char* toolkit_argv[] = {argv[0], nullptr};
  TReportingApplication app(toolkit_argc, toolkit_argv);
  int result = 0;
  {
    TForm1 form;
    form.show();
    result = app.exec();
    // The last status line, for whoever started the program from a terminal.
    std::printf("%s\n", form.StatusLine().toUtf8().constData());
    std::fflush(stdout);
  }
  return result;
}
