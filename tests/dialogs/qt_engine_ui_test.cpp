#include "engine/dialogs/QtEngineUI.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "engine/MainThreadUI.h"
#include "engine/dialogs/ProgressForm.h"

namespace {

template <class T>
QList<T*> VisibleTopLevels() {
  QList<T*> found;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) found.append(t);
  return found;
}

// Answers the next message box that opens with `button`, remembering what it showed.
// `first` runs on the main thread while the box is open, before it is answered.
struct BoxAnswerer {
  explicit BoxAnswerer(QMessageBox::StandardButton button, std::function<void()> first = {}) {
    auto* timer = new QTimer(QApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [this, timer, button, first] {
      auto boxes = VisibleTopLevels<QMessageBox>();
      if (boxes.isEmpty()) return;
      if (first) first();
      QMessageBox* box = boxes.front();
      text = box->text();
      icon = box->icon();
      for (auto* b : box->buttons()) buttons.append(box->standardButton(b));
      timer->stop();
      timer->deleteLater();
      box->button(button) ? box->button(button)->click() : box->reject();
    });
    timer->start(10);
  }
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QList<QMessageBox::StandardButton> buttons;
};

TEST(QtEngineUI, BoxesShowTheirTextAndAnswer) {
  TQtEngineUI ui;
  {
    BoxAnswerer answer(QMessageBox::Yes);
    EXPECT_TRUE(ui.AskYesNo("Download update files ?", qsConfirmation));
    EXPECT_EQ(answer.text, "Download update files ?");
    EXPECT_EQ(answer.icon, QMessageBox::Question);
    EXPECT_EQ(answer.buttons, (QList<QMessageBox::StandardButton>{QMessageBox::Yes, QMessageBox::No}));
  }
  {
    BoxAnswerer answer(QMessageBox::No);
    EXPECT_FALSE(ui.AskYesNo("Go on?", qsInformation));
    EXPECT_EQ(answer.icon, QMessageBox::Information);
  }
  {
    BoxAnswerer answer(QMessageBox::Ok);
    ui.ShowInformation("A message from the server");
    EXPECT_EQ(answer.text, "A message from the server");
    EXPECT_EQ(answer.icon, QMessageBox::Information);
  }
  {
    BoxAnswerer answer(QMessageBox::Ok);
    ui.ShowError("System error text");
    EXPECT_EQ(answer.icon, QMessageBox::Critical);
  }
  // The control file's line breaks are CR; Qt's are LF.
  {
    BoxAnswerer answer(QMessageBox::Ok);
    ui.ShowInformation("One\rtwo\r\nthree");
    EXPECT_EQ(answer.text, "One\ntwo\nthree");
  }
  {
    BoxAnswerer answer(QMessageBox::Yes);
    EXPECT_TRUE(ui.AskYesNo("Install\rnow?", qsInformation));
    EXPECT_EQ(answer.text, "Install\nnow?");
  }
}

TEST(QtEngineUI, ProgressWindowComesAndGoes) {
  TQtEngineUI ui;
  auto window = ui.CreateProgressWindow();
  ASSERT_NE(window, nullptr);
  window->Show();
  auto forms = VisibleTopLevels<TProgressForm>();
  ASSERT_EQ(forms.size(), 1);
  window->SetBar(0, 200, 50);
  window->SetLabel("Downloading : a.zip");
  window->SetCaption("Downloading...");
  EXPECT_EQ(forms[0]->ProgressBar()->value(), 50);
  EXPECT_EQ(forms[0]->Label()->text(), "Downloading : a.zip");
  window->Hide();
  EXPECT_TRUE(VisibleTopLevels<TProgressForm>().isEmpty());
  window.reset();
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<TProgressForm*>(w), nullptr);
}

TEST(QtEngineUI, AnimationFormLivesWithItsObject) {
  TQtEngineUI ui;
  {
    auto animation = ui.ShowAnimation("Patching", "Applying the patch");
    auto shown = VisibleTopLevels<QWidget>();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]->windowTitle(), "Patching");
    EXPECT_EQ(shown[0]->size(), QSize(300, 170));
    auto* label = shown[0]->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Applying the patch");
    auto* bar = shown[0]->findChild<QProgressBar*>();
    EXPECT_EQ(label->y(), bar->y() + bar->height() + 8);
  }
  EXPECT_TRUE(VisibleTopLevels<QWidget>().isEmpty());
}

// A threaded update calls from its worker through the hand-over: the windows
// are made and used on the main thread, in the order the worker asked, a
// question waits there for its answer, and pumping from the worker does nothing.
TEST(QtEngineUI, WorkerThreadCallsRunOnTheMainThread) {
  TQtEngineUI qt;
  std::atomic<bool> cancelled = false;
  TMainThreadUI ui(qt, cancelled);
  QThread* form_thread = nullptr;
  QString label;
  BoxAnswerer yes(QMessageBox::Yes, [&] {
    // Posted before the question, so already there.
    auto forms = VisibleTopLevels<TProgressForm>();
    if (forms.isEmpty()) return;
    form_thread = forms.front()->thread();
    label = forms.front()->Label()->text();
  });
  bool answer = false, done = false;
  std::thread worker([&] {
    auto window = ui.CreateProgressWindow();
    window->Show();
    window->SetLabel("from the worker");
    ui.PumpMessages();
    answer = ui.AskYesNo("Asked from the worker", qsConfirmation);
    window.reset();
    qt.Post([&] { done = true; });
  });
  bool timed_out = false;
  QTimer failsafe;
  QObject::connect(&failsafe, &QTimer::timeout, [&] { timed_out = done = true; });
  failsafe.start(20000);
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (timed_out) ui.Abandon();  // frees a worker still waiting
  worker.join();
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(form_thread, QApplication::instance()->thread());
  EXPECT_EQ(label, "from the worker");
  EXPECT_TRUE(answer);
  EXPECT_EQ(yes.text, "Asked from the worker");
  EXPECT_TRUE(VisibleTopLevels<TProgressForm>().isEmpty());
  EXPECT_FALSE(cancelled);
}

// Posts run on the main thread after what is already pending, in order.
TEST(QtEngineUI, PostRunsLaterOnTheMainThreadInOrder) {
  TQtEngineUI ui;
  std::vector<int> order;
  std::thread::id ran_on;
  ui.Post([&] { order.push_back(1); });
  std::thread([&] {
    ui.Post([&] {
      order.push_back(2);
      ran_on = std::this_thread::get_id();
    });
  }).join();
  EXPECT_TRUE(order.empty());
  QCoreApplication::processEvents();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(QtEngineUI, RequestApplicationEndEndsTheLoopAfterTheCurrentHandler) {
  TQtEngineUI ui;
  bool handler_finished = false;
  QTimer::singleShot(0, [&] {
    ui.RequestApplicationEnd();
    handler_finished = true;
  });
  QTimer failsafe;
  failsafe.setSingleShot(true);
  QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(2); });
  failsafe.start(10000);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_TRUE(handler_finished);
}

}  // namespace
