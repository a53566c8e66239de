#include <cstdio>

#include "app/My_VersionUpdating.h"
#include "app/TopLevelErrorReport.h"

// The program takes no arguments; whatever is given is ignored.
int main(int argc, char** argv) {
  TReportingApplication app(argc, argv);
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
