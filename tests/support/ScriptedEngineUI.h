#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/EngineUI.h"

// A UI for engine tests: records every window step in order and answers from a
// script. A step without a scripted answer gets the silent UI's answer (No,
// cancelled); progress and animation windows exist unless switched off.
// Posted tasks wait until the test runs them (RunPosted), on the test's thread,
// which thereby plays the main thread; Post is the one step other threads call.
class TScriptedEngineUI : public TEngineUI {
 public:
  struct Call {
    std::string step;                                     // e.g. "AskYesNo", "Progress.SetBar"
    std::vector<std::string> args;                        // the arguments as texts
    std::thread::id thread = std::this_thread::get_id();  // where the step was taken
  };
  struct Answer {
    bool ok = false;             // Yes, OK, accepted
    std::string user, password;  // entered in the login dialog when ok
  };

  // Queues an answer for the next call of `step` (steps answer in script order).
  void Script(const std::string& step, Answer answer);
  void Script(const std::string& step, bool ok) { Script(step, Answer{ok, {}, {}}); }

  const std::vector<Call>& Calls() const { return *calls_; }
  std::vector<std::string> Steps() const;  // the step names only
  void ClearCalls() { calls_->clear(); }

  bool gives_progress_window = true;
  TInternetOptions last_html_fetch;  // how the last HTML page was to be fetched
  bool gives_animation_window = true;
  // Runs inside every pump, as a click handled there would (e.g. Stop).
  std::function<void()> on_pump;

  void ShowInformation(const std::string& Text) override;
  bool AskYesNo(const std::string& Text, TQuestionStyle Style) override;
  void ShowError(const std::string& Text) override;
  bool ShowLogin(const std::string& Caption, const std::string& Notice, std::string& User,
                 std::string& Password) override;
  bool ShowWhatsNew(const TWhatsNewDialog& Dialog) override;
  bool ShowLicence(const TLicenceDialog& Dialog) override;
  void ShowHTMLPage(const std::string& URL, const TInternetOptions& Fetch = {}) override;
  std::unique_ptr<TProgressWindow> CreateProgressWindow() override;
  std::unique_ptr<TAnimationWindow> ShowAnimation(const std::string& Caption,
                                                  const std::string& Message) override;
  void PumpMessages() override;
  void RequestApplicationEnd() override;
  void Post(std::function<void()> Task) override;

  // Runs the posted tasks, also those they post, until none is left; returns
  // how many ran. A task's exception goes to the caller, the rest stay queued.
  size_t RunPosted();
  // Runs posted tasks as they come until done() holds; false when nothing was
  // posted for `patience` (the run under test hangs).
  bool RunPostedUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds patience = std::chrono::seconds(30));
  // Waits until a task is posted, without running it; false after `patience`.
  bool WaitForPost(std::chrono::milliseconds patience = std::chrono::seconds(30));

 private:
  void Record(std::string step, std::vector<std::string> args = {});
  Answer Next(const std::string& step);

  // Shared with the windows handed out, so that they can record after the UI is gone.
  std::shared_ptr<std::vector<Call>> calls_ = std::make_shared<std::vector<Call>>();
  std::map<std::string, std::deque<Answer>> script_;

  std::mutex posted_lock_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};
