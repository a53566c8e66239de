// A window of the program's size with one caption, shown; prints "shown" once
// the event loop has taken the show, as the program prints its outcome after
// its run. Nothing else: the toolkit's own start, the floor of any run.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(564, 404);
  QLabel caption(QStringLiteral("program"), &window);
  window.show();
  QTimer::singleShot(0, [] {
    std::puts("shown");
    std::fflush(stdout);
    std::_Exit(0);
  });
  return app.exec();
}
