/*
 * Turns SIGINT and SIGTERM into an orderly end of the Qt program. The signal handler writes a byte
 * to a pipe, a socket notifier wakes the event loop, and End cancels the engine, closes modal
 * dialogs and then the window.
 */
#include "app/qt/EndOnSignal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <cstdio>

#include "app/qt/MainWindow.h"

namespace {

// The handler only writes to this pipe; the event loop does the rest.
int signal_pipe[2] = {-1, -1};

void OnSignal(int number) {
  // write may change errno, which the interrupted code could be about to read.
  const int saved = errno;
  const char byte = char(number);
  [[maybe_unused]] const ssize_t n = ::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

void Handle(int number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(number, &action, nullptr);
}

}  // namespace

TEndOnSignal::TEndOnSignal(TQtMainWindow& window) : window_(window) {
  // Non-blocking at both ends: the handler cannot hang on a full pipe, and the read loop below
  // stops once the pipe is empty. Without a pipe no handler is installed.
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char byte;
    while (::read(signal_pipe[0], &byte, 1) > 0) {
    }
    End();
  });
  connect(&closer_, &QTimer::timeout, this, &TEndOnSignal::CloseModalWidgets);
  Handle(SIGINT, OnSignal);
  Handle(SIGTERM, OnSignal);
}

TEndOnSignal::~TEndOnSignal() {
  if (signal_pipe[0] < 0) return;
  Handle(SIGINT, SIG_DFL);
  Handle(SIGTERM, SIG_DFL);
  ::close(signal_pipe[0]);
  ::close(signal_pipe[1]);
  signal_pipe[0] = signal_pipe[1] = -1;
}

void TEndOnSignal::End() {
  Handle(SIGINT, SIG_DFL);
  Handle(SIGTERM, SIG_DFL);
  notifier_->setEnabled(false);
  window_.form.UpdateEngine4.Cancel();
  window_.hooks.show_message = [](QWidget*, const QString& text) {
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
  };
  CloseModalWidgets();
  // Also those that a run, or the window's end, shows later.
  closer_.start(20);
  window_.close();
}

void TEndOnSignal::CloseModalWidgets() {
  // Each close ends the innermost dialog; the one below it is active next.
  for (int i = 0; i < 16; ++i) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    modal->close();
    // Still active after close means the dialog refused; the timer tries again 20 ms later.
    if (QApplication::activeModalWidget() == modal) return;
  }
}
