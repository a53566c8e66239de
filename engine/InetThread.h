#pragma once
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/MainThreadUI.h"

class TUpdateEngine;

// The worker of a threaded update run. It belongs to its engine, which joins
// it, rather than freeing itself: the run can never outlive the engine it
// works on.
class TInetThread {
 public:
  TInetThread(TUpdateEngine& AUpdateEngine, bool InitPath, std::shared_ptr<TMainThreadUI> Hand);
  ~TInetThread();
  TInetThread(const TInetThread&) = delete;
  TInetThread& operator=(const TInetThread&) = delete;

  TUpdateEngine& Engine;
  const bool FInitPath;
  // The run's window interface; shared, so that a completion handler that
  // destroys the engine can still look at it.
  const std::shared_ptr<TMainThreadUI> UI;
  // What the body threw, set on the worker before its completion is posted.
  std::exception_ptr Failure;
  // Set once the completion (ThreadDone) has run, on whichever thread ran it.
  std::atomic<bool> Done{false};

  // Runs Body on a new thread; called once the engine holds this object.
  void Start(std::function<void(TInetThread&)> Body);
  bool OnWorker() const { return std::this_thread::get_id() == FThread.get_id(); }
  // Waits for the worker to end; on the worker itself (a completion run at
  // once there) it lets the thread end on its own instead.
  void Join();

 private:
  std::mutex FStarting;
  std::thread FThread;
};
