/*
 * Stands between the engine and a toolkit's windows, passing each call on to the wrapped object
 * and handing its result back. Only the licence window leaves a trace: a refusal sets a flag that
 * the owner can read afterwards. The wrapped object is held by reference and not owned, so it must
 * outlive this one.
 */
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "engine/EngineUI.h"

// The engine's windows of a toolkit, with a note of a refused licence: the
// one text whose refusal the engine does not report.
class TLicenceRefusalWatch : public TEngineUI {
 public:
  explicit TLicenceRefusalWatch(TEngineUI& shown) : shown_(shown) {}

  // Nothing in this class resets it: after one refusal it stays true, even if a later licence is
  // accepted, until the owner clears it.
  bool licence_refused = false;

  bool ShowLicence(const TLicenceDialog& Dialog) override {
    const bool accepted = shown_.ShowLicence(Dialog);
    if (!accepted) licence_refused = true;
    return accepted;
  }

  void ShowInformation(const std::string& Text) override { shown_.ShowInformation(Text); }
  bool AskYesNo(const std::string& Text, TQuestionStyle Style) override {
    return shown_.AskYesNo(Text, Style);
  }
  void ShowError(const std::string& Text) override { shown_.ShowError(Text); }
  // User and Password are passed on as references, so what the wrapped window writes into them
  // reaches the caller directly.
  bool ShowLogin(const std::string& Caption, const std::string& Notice, std::string& User,
                 std::string& Password) override {
    return shown_.ShowLogin(Caption, Notice, User, Password);
  }
  bool ShowWhatsNew(const TWhatsNewDialog& Dialog) override { return shown_.ShowWhatsNew(Dialog); }
  void ShowHTMLPage(const std::string& URL, const TInternetOptions& Fetch = {}) override {
    shown_.ShowHTMLPage(URL, Fetch);
  }
  std::unique_ptr<TProgressWindow> CreateProgressWindow() override { return shown_.CreateProgressWindow(); }
  std::unique_ptr<TAnimationWindow> ShowAnimation(const std::string& Caption,
                                                  const std::string& Message) override {
    return shown_.ShowAnimation(Caption, Message);
  }
  void PumpMessages() override { shown_.PumpMessages(); }
  void RequestApplicationEnd() override { shown_.RequestApplicationEnd(); }
  void Post(std::function<void()> Task) override { shown_.Post(std::move(Task)); }

 private:
  TEngineUI& shown_;
};
