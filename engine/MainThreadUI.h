#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "engine/EngineUI.h"

// The window interface of a threaded run, the one place where window steps
// change threads. Called on the worker it carries each step over to the main
// thread through the real interface's Post: boxes and dialogs wait for their
// answer, progress and animation windows are driven by posts that never wait,
// and a progress window's caption, label and bar keep only their latest value,
// handed over when the worker pumps (at most every few hundredths of a
// second) and before the window is shown or hidden. The worker's pumps show
// no window messages.
// Called on the main thread (the one that made it) it is the real interface.
class TMainThreadUI : public TEngineUI {
 public:
  // Cancelled is the run's cancel flag, kept set once the run is abandoned.
  TMainThreadUI(TEngineUI& Real, std::atomic<bool>& Cancelled);
  ~TMainThreadUI() override;
  TMainThreadUI(const TMainThreadUI&) = delete;
  TMainThreadUI& operator=(const TMainThreadUI&) = delete;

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
  // Posted through the real interface; dropped once the run is abandoned.
  void Post(std::function<void()> Task) override;

  // Main thread: the run is given up because its engine goes. Steps waiting
  // for an answer get the silent one at once, later steps and the posts still
  // queued do nothing, the windows made for the worker go now, and the run is
  // kept cancelled.
  void Abandon();
  bool Abandoned() const;

  struct Shared;

 private:
  bool OnMainThread() const;

  std::shared_ptr<Shared> shared_;  // also held by every post still queued
  std::atomic<bool>& cancelled_;
};
