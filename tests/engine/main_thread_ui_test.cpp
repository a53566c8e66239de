// The hand-over of a threaded run's window steps, with the scripted interface
// as the real one: the test's thread plays the main thread and runs the posts.
#include "engine/MainThreadUI.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ScriptedEngineUI.h"

namespace {

using ::testing::ElementsAre;
using Args = std::vector<std::string>;

class MainThreadUI : public ::testing::Test {
 protected:
  TScriptedEngineUI real;
  std::atomic<bool> cancelled = false;
  TMainThreadUI ui{real, cancelled};
  const std::thread::id main = std::this_thread::get_id();

  void ExpectAllOnMain() const {
    for (const auto& call : real.Calls()) EXPECT_EQ(call.thread, main) << call.step;
  }
};

// The worker never waits for a window: however many values it sets while the
// main thread is busy, the main thread applies the latest once, in the order
// of the steps around them.
TEST_F(MainThreadUI, ProgressKeepsOnlyTheLatestValueAndTheOrder) {
  std::thread([&] {
    auto window = ui.CreateProgressWindow();
    window->Show();
    for (int pos = 1; pos <= 1000; ++pos) {
      window->SetBar(0, 1000, pos);
      window->SetLabel("Downloading : " + std::to_string(pos));
    }
    window->SetCaption("Downloading...");
    window->Hide();
  }).join();
  EXPECT_TRUE(real.Calls().empty());
  real.RunPosted();
  EXPECT_THAT(real.Steps(),
              ElementsAre("CreateProgressWindow", "Progress.Show", "Progress.SetBar", "Progress.SetLabel",
                          "Progress.SetCaption", "Progress.Hide", "Progress.Destroy"));
  EXPECT_EQ(real.Calls()[2].args, (Args{"0", "1000", "1000"}));
  EXPECT_EQ(real.Calls()[3].args, (Args{"Downloading : 1000"}));
  ExpectAllOnMain();
}

// While the window stays up, the worker's pumps hand the values over now and
// then; while one batch is still on its way, later ones only collect, so a busy
// main thread finds one batch queued however often the worker pumped.
TEST_F(MainThreadUI, PumpsHandProgressOverOneBatchAtATime) {
  std::promise<void> shown_first;
  std::thread worker([&] {
    auto window = ui.CreateProgressWindow();
    window->Show();
    window->SetBar(0, 100, 1);
    ui.PumpMessages();
    shown_first.get_future().wait();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    for (int pos = 2; std::chrono::steady_clock::now() < end; pos = std::min(pos + 1, 99)) {
      window->SetBar(0, 100, pos);
      ui.PumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    window->SetBar(0, 100, 100);
    ui.PumpMessages();
    window->Hide();
  });
  // The first value reaches the shown window without a step around it.
  ASSERT_TRUE(real.RunPostedUntil([&] { return real.Steps().size() == 3; }));
  EXPECT_THAT(real.Steps(), ElementsAre("CreateProgressWindow", "Progress.Show", "Progress.SetBar"));
  EXPECT_EQ(real.Calls()[2].args, (Args{"0", "100", "1"}));
  shown_first.set_value();
  worker.join();
  real.RunPosted();
  ASSERT_THAT(real.Steps(),
              ElementsAre("CreateProgressWindow", "Progress.Show", "Progress.SetBar", "Progress.SetBar",
                          "Progress.SetBar", "Progress.Hide", "Progress.Destroy"));
  EXPECT_EQ(real.Calls()[4].args, (Args{"0", "100", "100"}));
  ExpectAllOnMain();
}

// Questions and dialogs wait for the main thread's answer, and a login's
// entered texts come back to the worker; nothing of it runs on the worker.
TEST_F(MainThreadUI, QuestionsAndDialogsWaitForTheMainThread) {
  real.Script("AskYesNo", true);
  real.Script("ShowLogin", {true, "entered", "secret"});
  bool yes = false, logged_in = false;
  std::string user = "before", password;
  bool finished = false;
  std::thread worker([&] {
    yes = ui.AskYesNo("Go on?", qsConfirmation);
    ui.ShowInformation("Note");
    logged_in = ui.ShowLogin("Connect to host", "Refused.", user, password);
    ui.PumpMessages();
    ui.Post([&] { finished = true; });
  });
  EXPECT_TRUE(real.RunPostedUntil([&] { return finished; }));
  worker.join();
  EXPECT_TRUE(yes);
  EXPECT_TRUE(logged_in);
  EXPECT_EQ(user, "entered");
  EXPECT_EQ(password, "secret");
  EXPECT_THAT(real.Steps(), ElementsAre("AskYesNo", "ShowInformation", "ShowLogin"));
  EXPECT_EQ(real.Calls()[2].args, (Args{"Connect to host", "before", "Refused."}));
  ExpectAllOnMain();
}

// On the main thread it is the real interface, posts aside.
TEST_F(MainThreadUI, OnTheMainThreadStepsGoStraightThrough) {
  real.Script("AskYesNo", true);
  EXPECT_TRUE(ui.AskYesNo("Restart?", qsConfirmation));
  ui.PumpMessages();
  auto window = ui.CreateProgressWindow();
  window->SetBar(0, 2, 1);
  EXPECT_THAT(real.Steps(),
              ElementsAre("AskYesNo", "PumpMessages", "CreateProgressWindow", "Progress.SetBar"));
  bool ran = false;
  ui.Post([&] { ran = true; });
  EXPECT_FALSE(ran);
  real.RunPosted();
  EXPECT_TRUE(ran);
}

// What a dialog throws on the main thread ends the worker's step with it,
// instead of leaving the worker waiting.
TEST_F(MainThreadUI, ADialogsExceptionReachesTheWorker) {
  struct Throwing : TScriptedEngineUI {
    void ShowHTMLPage(const std::string&, const TInternetOptions&) override {
      throw std::runtime_error("page failed");
    }
  } throwing;
  TMainThreadUI hand(throwing, cancelled);
  std::string caught;
  bool finished = false;
  std::thread worker([&] {
    try {
      hand.ShowHTMLPage("https://example.invalid/");
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    hand.Post([&] { finished = true; });
  });
  EXPECT_TRUE(throwing.RunPostedUntil([&] { return finished; }));
  worker.join();
  EXPECT_EQ(caught, "page failed");
}

// The engine goes while its worker waits for an answer: the worker gets the
// silent answer at once, the windows made for it go on the spot, what is still
// queued does nothing, later steps do nothing, and the run stays cancelled.
TEST_F(MainThreadUI, AbandonedWhileTheWorkerWaits) {
  std::unique_ptr<TProgressWindow> window;
  std::promise<void> ask;
  bool answer = true;
  std::thread worker([&] {
    window = ui.CreateProgressWindow();
    window->Show();
    ask.get_future().wait();
    answer = ui.AskYesNo("Go on?", qsConfirmation);
    window->SetBar(0, 10, 5);
    window.reset();
    EXPECT_EQ(ui.CreateProgressWindow(), nullptr);
    EXPECT_EQ(ui.ShowAnimation("Patching", "..."), nullptr);
    cancelled = false;  // a step that clears the flag, as a new transfer's does
    ui.PumpMessages();
  });
  // The window is made and shown; then the question is queued, not run.
  ASSERT_TRUE(real.RunPostedUntil([&] { return real.Steps().size() == 2; }));
  ask.set_value();
  ASSERT_TRUE(real.WaitForPost());
  ui.Abandon();
  worker.join();
  EXPECT_FALSE(answer);
  EXPECT_TRUE(cancelled);
  real.RunPosted();
  EXPECT_THAT(real.Steps(), ElementsAre("CreateProgressWindow", "Progress.Show", "Progress.Destroy"));
  ExpectAllOnMain();
}

}  // namespace
