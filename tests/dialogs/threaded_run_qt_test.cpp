// A threaded update with the Qt windows against nginx: the question box and
// the progress window live on the main thread while the worker fetches, and
// the run's end arrives through the application's event loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/UpdateEngine.h"
#include "engine/dialogs/ProgressForm.h"
#include "engine/dialogs/QtEngineUI.h"
#include "tests/peers/NginxServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace {

template <class T>
T* VisibleTopLevel() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) return t;
  return nullptr;
}

// Sees every window of the application come and go, on the thread that
// handles its events; answers the question box with Yes.
class WindowWatch : public QObject {
 public:
  // Both stay null until the window in question is shown, so a window that never appears fails the
  // comparison with the main thread.
  QThread* box_thread = nullptr;
  QThread* form_thread = nullptr;
  // -1 means that no progress window has been hidden yet.
  int bar_at_hide = -1, bar_maximum = -1;

 protected:
  // Installed on the application object, this sees events before their receivers do, in the thread
  // that delivers them. It returns false throughout, so that each event still reaches its window.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (auto* box = qobject_cast<QMessageBox*>(watched); box && event->type() == QEvent::Show) {
      box_thread = QThread::currentThread();
      // The box is still in the middle of being shown, so the click waits for the next turn of the
      // event loop. With the box as context, the call is dropped if the box is destroyed first.
      QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Yes)->click(); });
    }
    if (auto* form = qobject_cast<TProgressForm*>(watched)) {
      if (event->type() == QEvent::Show) form_thread = QThread::currentThread();
      // Only the first hide counts; a later one must not overwrite the values.
      if (event->type() == QEvent::Hide && bar_at_hide < 0) {
        bar_at_hide = form->ProgressBar()->value();
        bar_maximum = form->ProgressBar()->maximum();
      }
    }
    return false;
  }
};

TEST(ThreadedRunWithQt, TheQuestionAndTheProgressWindowAreShownOnTheMainThread) {
  NginxServer nginx;
  ASSERT_TRUE(nginx.Ok()) << nginx.Error();
  TempDir dir;
  ScopedEnv tmpdir("TMPDIR", dir.path().string());
  ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
  const std::string body(4 << 20, 'k');
  nginx.WriteDoc("run/big.bin", body);
  nginx.WriteDoc("run/KVUpdate7.inf",
                 "[update]\ndate=01/06/2030\n[action]\nquery=Go on?\n[files]\ncount=1\n"
                 "[file1]\nurl=" +
                     nginx.HttpsUrl("/run/big.bin") + "\ntargetdir=" + (dir / "target").string() + "\n");
  TQtEngineUI ui;
  TUpdateEngine engine;
  engine.UI = &ui;
  engine.UpdateUpdate = wuuSilent;
  engine.UpdateConnect = wucConnectSilent;
  engine.ShowDownloadProgress = true;
  engine.CABundle = nginx.CaBundle().string();
  engine.URL = nginx.HttpsUrl("/run/KVUpdate7.inf");

  QThread* const main = QApplication::instance()->thread();
  WindowWatch watch;
  QApplication::instance()->installEventFilter(&watch);
  bool done = false, timed_out = false;
  std::thread::id done_on;
  engine.OnThreadUpdateDone = [&](TUpdateEngine&) {
    done = true;
    done_on = std::this_thread::get_id();
  };
  QTimer failsafe;
  failsafe.setSingleShot(true);
  QObject::connect(&failsafe, &QTimer::timeout, [&] { timed_out = done = true; });
  failsafe.start(30000);

  engine.DoThreadUpdate(false);
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QApplication::instance()->removeEventFilter(&watch);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(done_on, std::this_thread::get_id());
  EXPECT_EQ(watch.box_thread, main);
  EXPECT_EQ(watch.form_thread, main);
  // The latest value reached the window before it was hidden.
  EXPECT_EQ(watch.bar_maximum, int(body.size()));
  EXPECT_EQ(watch.bar_at_hide, int(body.size()));
  EXPECT_EQ(VisibleTopLevel<TProgressForm>(), nullptr);
  EXPECT_EQ(std::filesystem::file_size(dir / "target/big.bin"), body.size());
}

}  // namespace
