/*
 * Plays the engine's UI in tests: window calls are appended to one log, and those that need a
 * decision take it from queues that Script fills per step. The progress and animation windows
 * append to that same log, so a single list shows the order of steps across the UI and its
 * windows. Posted tasks travel apart from it, in a queue with its own mutex that Post fills and
 * RunPosted empties. The log and the script have no lock, so calls that touch them belong on one
 * thread.
 */
#include "tests/support/ScriptedEngineUI.h"

#include <utility>

namespace {

using Calls = std::vector<TScriptedEngineUI::Call>;

class ScriptedProgressWindow : public TProgressWindow {
 public:
  explicit ScriptedProgressWindow(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}
  ~ScriptedProgressWindow() override { calls_->push_back({"Progress.Destroy", {}}); }
  void Show() override { calls_->push_back({"Progress.Show", {}}); }
  void Hide() override { calls_->push_back({"Progress.Hide", {}}); }
  void SetCaption(const std::string& Caption) override {
    calls_->push_back({"Progress.SetCaption", {Caption}});
  }
  void SetLabel(const std::string& Text) override { calls_->push_back({"Progress.SetLabel", {Text}}); }
  void SetBar(int Min, int Max, int Pos) override {
    calls_->push_back({"Progress.SetBar", {std::to_string(Min), std::to_string(Max), std::to_string(Pos)}});
  }

 private:
  std::shared_ptr<Calls> calls_;
};

class ScriptedAnimationWindow : public TAnimationWindow {
 public:
  explicit ScriptedAnimationWindow(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}
  ~ScriptedAnimationWindow() override { calls_->push_back({"Animation.Destroy", {}}); }

 private:
  std::shared_ptr<Calls> calls_;
};

// Any style other than qsConfirmation is logged as "information".
const char* StyleName(TQuestionStyle style) {
  return style == qsConfirmation ? "confirmation" : "information";
}

}  // namespace

void TScriptedEngineUI::Script(const std::string& step, Answer answer) {
  script_[step].push_back(std::move(answer));
}

std::vector<std::string> TScriptedEngineUI::Steps() const {
  std::vector<std::string> steps;
  for (const auto& call : *calls_) steps.push_back(call.step);
  return steps;
}

void TScriptedEngineUI::Record(std::string step, std::vector<std::string> args) {
  calls_->push_back({std::move(step), std::move(args)});
}

// Takes the oldest answer of the step out of its queue. With one Yes scripted for AskYesNo, the
// first question gets true and the second, its queue now empty, gets the default Answer with ok
// false.
TScriptedEngineUI::Answer TScriptedEngineUI::Next(const std::string& step) {
  auto it = script_.find(step);
  if (it == script_.end() || it->second.empty()) return {};
  Answer answer = std::move(it->second.front());
  it->second.pop_front();
  return answer;
}

void TScriptedEngineUI::ShowInformation(const std::string& Text) { Record("ShowInformation", {Text}); }

bool TScriptedEngineUI::AskYesNo(const std::string& Text, TQuestionStyle Style) {
  Record("AskYesNo", {Text, StyleName(Style)});
  return Next("AskYesNo").ok;
}

void TScriptedEngineUI::ShowError(const std::string& Text) { Record("ShowError", {Text}); }

bool TScriptedEngineUI::ShowLogin(const std::string& Caption, const std::string& Notice, std::string& User,
                                  std::string& Password) {
  // Logged before the answer is applied, so User is the name the dialog was opened with. The order
  // differs from the parameters, and the password is left out.
  Record("ShowLogin", {Caption, User, Notice});
  Answer answer = Next("ShowLogin");
  if (answer.ok) {
    User = answer.user;
    Password = answer.password;
  }
  return answer.ok;
}

bool TScriptedEngineUI::ShowWhatsNew(const TWhatsNewDialog& Dialog) {
  Record("ShowWhatsNew",
         {Dialog.Caption, Dialog.OkText, Dialog.CancelText, Dialog.Text, Dialog.Rich ? "rich" : "plain"});
  return Next("ShowWhatsNew").ok;
}

bool TScriptedEngineUI::ShowLicence(const TLicenceDialog& Dialog) {
  Record("ShowLicence", {Dialog.Caption, Dialog.OkText, Dialog.AcceptText, Dialog.NotAcceptText, Dialog.Text,
                         Dialog.Rich ? "rich" : "plain"});
  return Next("ShowLicence").ok;
}

void TScriptedEngineUI::ShowHTMLPage(const std::string& URL, const TInternetOptions& Fetch) {
  Record("ShowHTMLPage", {URL});
  last_html_fetch = Fetch;
}

std::unique_ptr<TProgressWindow> TScriptedEngineUI::CreateProgressWindow() {
  // Recorded even when no window is handed out, so a test still sees the attempt.
  Record("CreateProgressWindow");
  if (!gives_progress_window) return nullptr;
  return std::make_unique<ScriptedProgressWindow>(calls_);
}

std::unique_ptr<TAnimationWindow> TScriptedEngineUI::ShowAnimation(const std::string& Caption,
                                                                   const std::string& Message) {
  Record("ShowAnimation", {Caption, Message});
  if (!gives_animation_window) return nullptr;
  return std::make_unique<ScriptedAnimationWindow>(calls_);
}

void TScriptedEngineUI::PumpMessages() {
  Record("PumpMessages");
  // Runs after the record, so steps it causes follow "PumpMessages" in the log.
  if (on_pump) on_pump();
}

void TScriptedEngineUI::RequestApplicationEnd() { Record("RequestApplicationEnd"); }

void TScriptedEngineUI::Post(std::function<void()> Task) {
  {
    std::lock_guard lock(posted_lock_);
    tasks_.push_back(std::move(Task));
  }
  posted_.notify_all();
}

size_t TScriptedEngineUI::RunPosted() {
  size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(posted_lock_);
      if (tasks_.empty()) return ran;
      // Taken off the queue before it runs: a task that throws is gone, and one that posts adds
      // behind those waiting. A task that posts two more makes the result 3.
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    ++ran;
    task();  // unlocked: a task may wait for a thread that posts
  }
}

bool TScriptedEngineUI::WaitForPost(std::chrono::milliseconds patience) {
  std::unique_lock lock(posted_lock_);
  // The condition is tested before the first wait, so a task already queued returns true at once.
  return posted_.wait_for(lock, patience, [this] { return !tasks_.empty(); });
}

// The patience starts anew with each wait, so the whole run may last longer than it. done() is
// asked only after a drain, so whatever makes it true should also post a task; otherwise the wait
// runs out and the result is false.
bool TScriptedEngineUI::RunPostedUntil(const std::function<bool()>& done,
                                       std::chrono::milliseconds patience) {
  for (;;) {
    RunPosted();
    if (done()) return true;
    if (!WaitForPost(patience)) return false;
  }
}
