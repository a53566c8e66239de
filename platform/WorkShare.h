#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Runs `task(i, stop)` for every i below `count` on up to `workers` threads
// (the calling one among them), each task taken by the first thread free.
// The first task to throw sets `stop`, no thread takes another task after
// that, and its exception is thrown again here once every thread is done; a
// long task may look at `stop` to end early.
void ShareWork(size_t count, size_t workers,
               const std::function<void(size_t, const std::atomic<bool>& stop)>& task);

// Threads worth starting for `items` pieces of work of which each thread
// should get at least `least_per_thread`: none beyond the processors, or 4.
size_t WorkersFor(size_t items, size_t least_per_thread);

// Tasks run on a few threads of their own while the caller goes on, each
// taken by the first thread free. Each task has a weight (the memory it
// holds, say): Post() waits while the tasks not yet done weigh `most` or
// more, so that a fast caller cannot pile up work without end. Tasks must
// not throw.
class TBackgroundWork {
 public:
  TBackgroundWork(size_t threads, size_t most);
  ~TBackgroundWork();  // runs what was posted, then ends the threads
  TBackgroundWork(const TBackgroundWork&) = delete;
  TBackgroundWork& operator=(const TBackgroundWork&) = delete;

  void Post(std::function<void()> task, size_t weight);
  // Waits until every task posted has run.
  void Wait();

 private:
  void Serve();

  const size_t most_;
  std::mutex mutex_;
  std::condition_variable posted_, done_;
  std::deque<std::pair<std::function<void()>, size_t>> waiting_;
  size_t weight_ = 0;  // of the tasks waiting and running
  size_t running_ = 0;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};
