#pragma once
#include <QObject>
#include <QTimer>

class QSocketNotifier;
class TQtMainWindow;

// Ctrl-C (SIGINT) and SIGTERM end the program as its close box would, after
// stopping a run in progress: the run's outcome gives the exit status. From
// then on every dialog or box is closed as soon as it shows, and the window's
// last message goes to standard error, since nobody is there to answer. A
// second signal ends the program at once.
class TEndOnSignal : public QObject {
 public:
  explicit TEndOnSignal(TQtMainWindow& window);
  ~TEndOnSignal() override;
  TEndOnSignal(const TEndOnSignal&) = delete;
  TEndOnSignal& operator=(const TEndOnSignal&) = delete;

 private:
  void End();
  static void CloseModalWidgets();

  TQtMainWindow& window_;
  QSocketNotifier* notifier_ = nullptr;
  QTimer closer_;
};
