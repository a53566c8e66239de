// The threaded form of the update run: its worker and its completion.
#include <exception>
#include <memory>
#include <utility>

#include "engine/InetThread.h"
#include "engine/UpdateEngine.h"

TInetThread::TInetThread(TUpdateEngine& AUpdateEngine, bool InitPath, std::shared_ptr<TMainThreadUI> Hand)
    : Engine(AUpdateEngine), FInitPath(InitPath), UI(std::move(Hand)) {}

TInetThread::~TInetThread() { Join(); }

void TInetThread::Start(std::function<void(TInetThread&)> Body) {
  // The worker begins once FThread holds it, so that it may look at it.
  std::lock_guard starting(FStarting);
  FThread = std::thread([this, body = std::move(Body)] {
    { std::lock_guard started(FStarting); }
    body(*this);
  });
}

void TInetThread::Join() {
  if (!FThread.joinable()) return;
  if (OnWorker())
    FThread.detach();
  else
    FThread.join();
}

void TUpdateEngine::DoThreadUpdate(bool InitPath) {
  if (FRunning.exchange(true)) return;
  // The worker before has run its completion; at most its last return is left.
  FThread.reset();
  try {
    FThreaded = true;
    FThread = std::make_unique<TInetThread>(*this, InitPath,
                                            std::make_shared<TMainThreadUI>(UserInterface(), FCancelled));
    FRunUI = FThread->UI.get();
    FThread->Start([this](TInetThread& run) { ThreadBody(run); });
  } catch (...) {
    FRunUI = nullptr;
    FThread.reset();
    FThreaded = false;
    FRunning = false;
    throw;
  }
}

// On the worker; nothing may leave it, there is no caller to catch it.
void TUpdateEngine::ThreadBody(TInetThread& run) {
  try {
    RunUpdate(run.FInitPath);
  } catch (...) {
    run.Failure = std::current_exception();
  }
  // Through the hand-over, so that it is dropped once the engine goes. Where
  // Post runs at once, ThreadDone runs here and may destroy the engine:
  // neither it nor run is touched after the post. What could still come out
  // of it then (a log that cannot be written) has nowhere to go.
  try {
    run.UI->Post([this, &run] { ThreadDone(run); });
  } catch (...) {
  }
}

namespace {

// Where the completion runs on the worker, there is no main thread to raise
// the run's exception on, and nothing may leave the worker: the log keeps it.
void LogDroppedFailure(TUpdateEngine& engine, const std::exception_ptr& failure) {
  std::string what;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "unknown exception";
  }
  try {
    engine.AddToLog("Threaded update failed: " + what);
  } catch (...) {
  }
}

}  // namespace

void TUpdateEngine::ThreadDone(TInetThread& run) {
  // Copies: a handler of OnThreadUpdateDone may destroy the engine and run.
  const std::shared_ptr<TMainThreadUI> hand = run.UI;
  const std::exception_ptr failure = run.Failure;
  const bool on_worker = run.OnWorker();
  // Its body has returned; only the post's own return is left to wait for.
  if (!on_worker) run.Join();
  if (failure && on_worker) LogDroppedFailure(*this, failure);

  if (OnThreadUpdateDone) OnThreadUpdateDone(*this);
  if (hand->Abandoned()) {
    if (failure && !on_worker) std::rethrow_exception(failure);
    return;
  }
  struct Release {
    TUpdateEngine& engine;
    TInetThread& run;
    ~Release() {
      run.Done = true;
      engine.FRunning = false;
    }
  } release{*this, run};
  FThreaded = false;
  FRunUI = nullptr;
  Report(msgThreadedUpdateDone);
  if (failure) {
    if (!on_worker) std::rethrow_exception(failure);
    return;
  }
  if (!FDownloadsArrived || FCancelled) RollBackUpdate();
  if (AppNeedsRestart() && !FKeptRelease) {
    Report(msgRestartAfterThreaded);
    DoRestart();
  }
  if (FDownloadsArrived && !FCancelled && !CallerFinishesUpdate) UpdateFinished();
}

void TUpdateEngine::StopThreadedRun() {
  if (!FThread) return;
  const bool ended = FThread->Done;
  if (!ended) {
    FThread->UI->Abandon();
    Cancel();
  }
  FThread->Join();
  FThread.reset();
  if (!ended) {
    FRunUI = nullptr;
    FThreaded = false;
    FRunning = false;
  }
}
