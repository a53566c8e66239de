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
    // The outcome of each run, for whoever started the program from a terminal.
    QObject::connect(&form, &TForm1::RunFinished, [](const QString& outcome) {
      std::printf("%s\n", outcome.toUtf8().constData());
      std::fflush(stdout);
    });
    form.show();
    result = app.exec();
  }
  return result;
}
