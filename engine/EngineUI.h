#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/InternetSession.h"

// The engine's windows, seen from the engine: it never touches a window
// toolkit itself. engine/dialogs implements this with Qt; with no UI installed
// the silent form below stands in, so the engine runs headless.
//
// Threads: an implementation is used on the main thread only, except Post,
// which any thread may call. A threaded run reaches it through TMainThreadUI
// (engine/MainThreadUI.h), which carries each window step over to the main
// thread: questions and dialogs wait there for their answer, progress is
// posted without waiting. The main thread never waits on the worker, so a
// window step can never hang on a run that is itself waiting for a window.

// The download progress window: a label and a bar, shown around each transfer.
class TProgressWindow {
 public:
  virtual ~TProgressWindow() = default;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void SetCaption(const std::string& Caption) = 0;
  virtual void SetLabel(const std::string& Text) = 0;
  virtual void SetBar(int Min, int Max, int Pos) = 0;
};

// The small window shown while an outside program runs; it goes away with the object.
class TAnimationWindow {
 public:
  virtual ~TAnimationWindow() = default;
};

// Yes/No questions come in two looks: an information box and a confirmation.
enum TQuestionStyle { qsInformation, qsConfirmation };

// Content of the what's-new dialog. Text is UTF-8 for plain text, the raw
// bytes for rich text.
struct TWhatsNewDialog {
  std::string Caption;
  std::string OkText;
  std::string CancelText;
  std::string Text;
  bool Rich = false;
};

struct TLicenceDialog {
  std::string Caption;
  std::string OkText;
  std::string AcceptText;
  std::string NotAcceptText;
  std::string Text;
  bool Rich = false;
};

class TEngineUI {
 public:
  virtual ~TEngineUI() = default;

  // Modal boxes.
  virtual void ShowInformation(const std::string& Text) = 0;
  virtual bool AskYesNo(const std::string& Text, TQuestionStyle Style) = 0;  // true: Yes
  virtual void ShowError(const std::string& Text) = 0;

  // Modal dialogs. Login: the user name starts as User and the password empty;
  // Notice, when not empty, says why the dialog is back (a refused password).
  // True when OK was pressed; User and Password then hold the entered texts,
  // otherwise they are left as they were.
  virtual bool ShowLogin(const std::string& Caption, const std::string& Notice, std::string& User,
                         std::string& Password) = 0;
  virtual bool ShowWhatsNew(const TWhatsNewDialog& Dialog) = 0;  // true: closed with OK
  virtual bool ShowLicence(const TLicenceDialog& Dialog) = 0;    // true: the accepting choice was selected
  // Returns when the page is closed; Fetch is how the page is fetched (the engine's session settings).
  virtual void ShowHTMLPage(const std::string& URL, const TInternetOptions& Fetch = {}) = 0;

  // Windows that live while a step runs; null when the UI shows none.
  virtual std::unique_ptr<TProgressWindow> CreateProgressWindow() = 0;
  virtual std::unique_ptr<TAnimationWindow> ShowAnimation(const std::string& Caption,
                                                          const std::string& Message) = 0;

  // Lets the application handle its pending window messages.
  virtual void PumpMessages() = 0;
  // Asks the application to end once the current message has been handled.
  virtual void RequestApplicationEnd() = 0;

  // Runs Task later on the main thread, after the messages already pending;
  // callable from any thread. What Task throws goes to the application's
  // top-level report.
  virtual void Post(std::function<void()> Task) = 0;
};

// No window at all: boxes that only inform are skipped, questions are answered
// No, dialogs count as cancelled, no progress or animation window exists and
// pumping does nothing. With no message loop to post to, Post runs its task at
// once on the calling thread: a threaded run's completion then runs on its
// worker.
class TSilentEngineUI : public TEngineUI {
 public:
  void ShowInformation(const std::string&) override {}
  bool AskYesNo(const std::string&, TQuestionStyle) override { return false; }
  void ShowError(const std::string&) override {}
  bool ShowLogin(const std::string&, const std::string&, std::string&, std::string&) override {
    return false;
  }
  bool ShowWhatsNew(const TWhatsNewDialog&) override { return false; }
  bool ShowLicence(const TLicenceDialog&) override { return false; }
  void ShowHTMLPage(const std::string&, const TInternetOptions& = {}) override {}
  std::unique_ptr<TProgressWindow> CreateProgressWindow() override { return nullptr; }
  std::unique_ptr<TAnimationWindow> ShowAnimation(const std::string&, const std::string&) override {
    return nullptr;
  }
  void PumpMessages() override {}
  void RequestApplicationEnd() override {}
  void Post(std::function<void()> Task) override { Task(); }
};

// One shared silent UI for engines that have none installed.
TEngineUI& SilentEngineUI();
