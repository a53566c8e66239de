#pragma once
#include "engine/DisplayPace.h"
#include "engine/EngineUI.h"

// The engine's windows with Qt Widgets, used on the application's main thread
// (a threaded update reaches them through TMainThreadUI); Post queues its
// task to the application object. Pumping from another thread does nothing;
// on the main thread it handles the messages at the display's pace.
class TQtEngineUI : public TEngineUI {
 public:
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
  TDisplayPace pump_pace_;  // main thread only
};
