// Window steps of a threaded run, carried over to the main thread.
#include "engine/MainThreadUI.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How often the worker's pumps hand progress values over: often enough to
// look smooth, rarely enough that the posts cost the transfer nothing.
constexpr Clock::duration kProgressInterval = std::chrono::milliseconds(20);

// A window made on the main thread for its stand-in on the worker.
struct WindowSlot {
  std::unique_ptr<TProgressWindow> progress;
  std::unique_ptr<TAnimationWindow> animation;
};

// Values of a progress window, set on the worker and not yet shown.
struct ProgressValues {
  std::optional<std::string> caption, label;
  std::optional<std::array<int, 3>> bar;
  bool Empty() const { return !caption && !label && !bar; }
};

struct PendingProgress {
  std::mutex lock;
  ProgressValues values;
  bool in_flight = false;  // a handed-over batch has not reached the window yet
};

struct ProgressState {
  std::shared_ptr<WindowSlot> slot = std::make_shared<WindowSlot>();
  PendingProgress pending;
};

}  // namespace

struct TMainThreadUI::Shared {
  explicit Shared(TEngineUI& ui) : real(ui) {}

  TEngineUI& real;
  const std::thread::id main = std::this_thread::get_id();
  std::atomic<bool> abandoned{false};

  // The answers of the steps that wait; abandoned is set under it too.
  std::mutex answers;
  std::condition_variable answered;

  // The windows made for the worker, used only under this lock: on the main
  // thread, or on the worker where Post runs at once.
  std::mutex windows_lock;
  std::vector<std::shared_ptr<WindowSlot>> windows;

  // The worker's progress windows, for its pumps to hand their values over.
  std::mutex progress_lock;
  std::vector<std::weak_ptr<ProgressState>> progress;
  Clock::time_point last_handover{};
};

namespace {

using Shared = TMainThreadUI::Shared;

// Queues task for the main thread; it does nothing once the run is abandoned.
void PostToMain(const std::shared_ptr<Shared>& shared, std::function<void()> task) {
  if (shared->abandoned) return;
  shared->real.Post([shared, task = std::move(task)] {
    if (!shared->abandoned) task();
  });
}

// Runs f on the slot's window under the windows lock, unless the run is abandoned.
template <class F>
void WithWindow(Shared& shared, F&& f) {
  std::lock_guard lock(shared.windows_lock);
  if (!shared.abandoned) f();
}

void Forget(Shared& shared, const std::shared_ptr<WindowSlot>& slot) {
  std::lock_guard lock(shared.windows_lock);
  std::erase(shared.windows, slot);
  slot->progress.reset();
  slot->animation.reset();
}

template <class R>
struct Answer {
  bool done = false;
  R value{};
  std::exception_ptr failure;
};

// Carries step over to the main thread and waits for what it returns; the
// silent answer once the run is abandoned. What step throws there is thrown
// here, so that the main thread's report is not left with a worker that waits.
template <class R, class Step>
R Ask(const std::shared_ptr<Shared>& shared, Step step, R silent) {
  auto answer = std::make_shared<Answer<R>>();
  PostToMain(shared, [shared, answer, step = std::move(step)]() mutable {
    R value{};
    std::exception_ptr failure;
    try {
      value = step(shared->real);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard lock(shared->answers);
      answer->value = std::move(value);
      answer->failure = failure;
      answer->done = true;
    }
    shared->answered.notify_all();
  });
  std::unique_lock lock(shared->answers);
  shared->answered.wait(lock, [&] { return answer->done || shared->abandoned; });
  if (!answer->done) return silent;
  if (answer->failure) std::rethrow_exception(answer->failure);
  return std::move(answer->value);
}

// Takes what the worker set so far. Taken on the worker, so that a batch
// holds only values set before the step it is queued with.
ProgressValues TakePending(PendingProgress& pending) {
  ProgressValues taken;
  std::swap(taken, pending.values);
  return taken;
}

// Shows a batch, on the main thread.
void Apply(Shared& shared, WindowSlot& slot, const ProgressValues& values) {
  WithWindow(shared, [&] {
    TProgressWindow* window = slot.progress.get();
    if (!window) return;
    if (values.bar) window->SetBar((*values.bar)[0], (*values.bar)[1], (*values.bar)[2]);
    if (values.label) window->SetLabel(*values.label);
    if (values.caption) window->SetCaption(*values.caption);
  });
}

// Hands the latest values over, unless nothing is new or the last batch is
// still on its way: then they keep collecting, only the latest of each kept.
void PostPending(const std::shared_ptr<Shared>& shared, const std::shared_ptr<ProgressState>& state) {
  ProgressValues batch;
  {
    std::lock_guard lock(state->pending.lock);
    if (state->pending.in_flight || state->pending.values.Empty()) return;
    batch = TakePending(state->pending);
    state->pending.in_flight = true;
  }
  PostToMain(shared, [s = shared, state, batch = std::move(batch)] {
    Apply(*s, *state->slot, batch);
    std::lock_guard lock(state->pending.lock);
    state->pending.in_flight = false;
  });
}

// The worker's stand-in. Setting a value only keeps it: the worker's pumps
// hand the latest values over now and then, and every step that shows or
// hides the window takes them along first, so it never ends on a stale one.
class PostedProgressWindow : public TProgressWindow {
 public:
  explicit PostedProgressWindow(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
    {
      std::lock_guard lock(shared_->progress_lock);
      std::erase_if(shared_->progress, [](const auto& p) { return p.expired(); });
      shared_->progress.push_back(state_);
    }
    PostToMain(shared_, [s = shared_, slot = state_->slot] {
      WithWindow(*s, [&] {
        slot->progress = s->real.CreateProgressWindow();
        s->windows.push_back(slot);
      });
    });
  }
  ~PostedProgressWindow() override {
    PostToMain(shared_, [s = shared_, slot = state_->slot] { Forget(*s, slot); });
  }
  void Show() override { Visible(true); }
  void Hide() override { Visible(false); }
  void SetCaption(const std::string& Caption) override {
    std::lock_guard lock(state_->pending.lock);
    state_->pending.values.caption = Caption;
  }
  void SetLabel(const std::string& Text) override {
    std::lock_guard lock(state_->pending.lock);
    state_->pending.values.label = Text;
  }
  void SetBar(int Min, int Max, int Pos) override {
    std::lock_guard lock(state_->pending.lock);
    state_->pending.values.bar = {Min, Max, Pos};
  }

 private:
  void Visible(bool show) {
    ProgressValues before;
    {
      std::lock_guard lock(state_->pending.lock);
      before = TakePending(state_->pending);
    }
    PostToMain(shared_, [s = shared_, slot = state_->slot, before = std::move(before), show] {
      Apply(*s, *slot, before);
      WithWindow(*s, [&] {
        if (!slot->progress) return;
        show ? slot->progress->Show() : slot->progress->Hide();
      });
    });
  }

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<ProgressState> state_ = std::make_shared<ProgressState>();
};

class PostedAnimationWindow : public TAnimationWindow {
 public:
  PostedAnimationWindow(std::shared_ptr<Shared> shared, std::string caption, std::string message)
      : shared_(std::move(shared)) {
    PostToMain(shared_,
               [s = shared_, slot = slot_, caption = std::move(caption), message = std::move(message)] {
                 WithWindow(*s, [&] {
                   slot->animation = s->real.ShowAnimation(caption, message);
                   s->windows.push_back(slot);
                 });
               });
  }
  ~PostedAnimationWindow() override {
    PostToMain(shared_, [s = shared_, slot = slot_] { Forget(*s, slot); });
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<WindowSlot> slot_ = std::make_shared<WindowSlot>();
};

}  // namespace

TMainThreadUI::TMainThreadUI(TEngineUI& Real, std::atomic<bool>& Cancelled)
    : shared_(std::make_shared<Shared>(Real)), cancelled_(Cancelled) {}

TMainThreadUI::~TMainThreadUI() = default;

bool TMainThreadUI::OnMainThread() const { return std::this_thread::get_id() == shared_->main; }

void TMainThreadUI::ShowInformation(const std::string& Text) {
  if (OnMainThread()) return shared_->real.ShowInformation(Text);
  Ask(
      shared_,
      [Text](TEngineUI& ui) {
        ui.ShowInformation(Text);
        return true;
      },
      false);
}

bool TMainThreadUI::AskYesNo(const std::string& Text, TQuestionStyle Style) {
  if (OnMainThread()) return shared_->real.AskYesNo(Text, Style);
  return Ask(
      shared_, [Text, Style](TEngineUI& ui) { return ui.AskYesNo(Text, Style); }, false);
}

void TMainThreadUI::ShowError(const std::string& Text) {
  if (OnMainThread()) return shared_->real.ShowError(Text);
  Ask(
      shared_,
      [Text](TEngineUI& ui) {
        ui.ShowError(Text);
        return true;
      },
      false);
}

bool TMainThreadUI::ShowLogin(const std::string& Caption, const std::string& Notice, std::string& User,
                              std::string& Password) {
  if (OnMainThread()) return shared_->real.ShowLogin(Caption, Notice, User, Password);
  // The texts travel by value: an abandoned run does not wait for the dialog.
  struct Login {
    bool ok = false;
    std::string user, password;
  };
  const Login login = Ask(
      shared_,
      [Caption, Notice, entered = Login{false, User, Password}](TEngineUI& ui) {
        Login l = entered;
        l.ok = ui.ShowLogin(Caption, Notice, l.user, l.password);
        return l;
      },
      Login{});
  if (login.ok) {
    User = login.user;
    Password = login.password;
  }
  return login.ok;
}

bool TMainThreadUI::ShowWhatsNew(const TWhatsNewDialog& Dialog) {
  if (OnMainThread()) return shared_->real.ShowWhatsNew(Dialog);
  return Ask(
      shared_, [Dialog](TEngineUI& ui) { return ui.ShowWhatsNew(Dialog); }, false);
}

bool TMainThreadUI::ShowLicence(const TLicenceDialog& Dialog) {
  if (OnMainThread()) return shared_->real.ShowLicence(Dialog);
  return Ask(
      shared_, [Dialog](TEngineUI& ui) { return ui.ShowLicence(Dialog); }, false);
}

void TMainThreadUI::ShowHTMLPage(const std::string& URL, const TInternetOptions& Fetch) {
  if (OnMainThread()) return shared_->real.ShowHTMLPage(URL, Fetch);
  Ask(
      shared_,
      [URL, Fetch](TEngineUI& ui) {
        ui.ShowHTMLPage(URL, Fetch);
        return true;
      },
      false);
}

std::unique_ptr<TProgressWindow> TMainThreadUI::CreateProgressWindow() {
  if (OnMainThread()) return shared_->real.CreateProgressWindow();
  if (shared_->abandoned) return nullptr;
  return std::make_unique<PostedProgressWindow>(shared_);
}

std::unique_ptr<TAnimationWindow> TMainThreadUI::ShowAnimation(const std::string& Caption,
                                                               const std::string& Message) {
  if (OnMainThread()) return shared_->real.ShowAnimation(Caption, Message);
  if (shared_->abandoned) return nullptr;
  return std::make_unique<PostedAnimationWindow>(shared_, Caption, Message);
}

void TMainThreadUI::PumpMessages() {
  if (OnMainThread()) return shared_->real.PumpMessages();
  // The worker has no messages of its own. It pumps once per block and while
  // a block waits for data: there the progress values are handed over, and an
  // abandoned run is kept cancelled, also after a step cleared the flag.
  if (shared_->abandoned) {
    cancelled_ = true;
    return;
  }
  std::vector<std::shared_ptr<ProgressState>> due;
  {
    std::lock_guard lock(shared_->progress_lock);
    const Clock::time_point now = Clock::now();
    if (now - shared_->last_handover < kProgressInterval) return;
    shared_->last_handover = now;
    for (const auto& weak : shared_->progress)
      if (auto state = weak.lock()) due.push_back(std::move(state));
  }
  for (const auto& state : due) PostPending(shared_, state);
}

void TMainThreadUI::RequestApplicationEnd() {
  if (OnMainThread()) return shared_->real.RequestApplicationEnd();
  PostToMain(shared_, [s = shared_] { s->real.RequestApplicationEnd(); });
}

void TMainThreadUI::Post(std::function<void()> Task) { PostToMain(shared_, std::move(Task)); }

void TMainThreadUI::Abandon() {
  {
    std::lock_guard lock(shared_->answers);
    shared_->abandoned = true;
  }
  shared_->answered.notify_all();
  {
    std::lock_guard lock(shared_->windows_lock);
    // The newest first, as a run would have closed them.
    while (!shared_->windows.empty()) {
      shared_->windows.back()->progress.reset();
      shared_->windows.back()->animation.reset();
      shared_->windows.pop_back();
    }
  }
  cancelled_ = true;
}

bool TMainThreadUI::Abandoned() const { return shared_->abandoned; }
