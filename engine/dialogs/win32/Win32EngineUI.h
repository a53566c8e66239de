#pragma once
#include <functional>
#include <memory>
#include <string>

#include "engine/DisplayPace.h"
#include "engine/EngineUI.h"

// The engine's windows in Win32, used on the thread that made the object (the
// application's main thread; a threaded update reaches them through
// TMainThreadUI). Boxes are the system's message boxes; the dialogs are modal
// to every window of that thread. Post hands its task to a hidden message
// window of that thread; pumping from another thread does nothing, on that
// thread it handles the messages at the display's pace.
class TWin32EngineUI : public TEngineUI {
 public:
  // A task's error, for the application's top-level report.
  using TErrorReport = std::function<void(const std::string& Message)>;

  // Title: the message boxes' title (empty: the program's file name without
  // its extension). Report: where what a posted task throws goes (empty: an
  // error box).
  explicit TWin32EngineUI(std::string Title = {}, TErrorReport Report = {});
  ~TWin32EngineUI() override;
  TWin32EngineUI(const TWin32EngineUI&) = delete;
  TWin32EngineUI& operator=(const TWin32EngineUI&) = delete;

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

 private:
  struct Messages;
  int Box(const std::string& Text, unsigned Style);

  std::string title_;
  std::unique_ptr<Messages> messages_;
  TDisplayPace pump_pace_;  // its thread only
};
