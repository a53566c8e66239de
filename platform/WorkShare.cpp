#include "platform/WorkShare.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

void ShareWork(size_t count, size_t workers,
               const std::function<void(size_t, const std::atomic<bool>&)>& task) {
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  auto work = [&] {
    for (size_t i; !stop && (i = next++) < count;) try {
        task(i, stop);
      } catch (...) {
        std::lock_guard<std::mutex> lock(failure_mutex);
        if (!failure) failure = std::current_exception();
        stop = true;
      }
  };
  std::vector<std::thread> threads;
  try {
    for (size_t k = 1; k < std::min(workers, count); ++k) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads to be had: those there are do the work.
  }
  work();
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

size_t WorkersFor(size_t items, size_t least_per_thread) {
  // Beyond a few threads the disk, not the processors, sets the pace.
  const size_t processors = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
  return std::clamp<size_t>(items / std::max<size_t>(least_per_thread, 1), 1, processors);
}

TBackgroundWork::TBackgroundWork(size_t threads, size_t most) : most_(most) {
  try {
    for (size_t k = 0; k < std::max<size_t>(threads, 1); ++k) threads_.emplace_back([this] { Serve(); });
  } catch (const std::system_error&) {
    if (threads_.empty()) throw;  // no thread at all: nothing could run
  }
}

TBackgroundWork::~TBackgroundWork() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  posted_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void TBackgroundWork::Post(std::function<void()> task, size_t weight) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A task heavier than the bound alone still runs, once the others are done.
  done_.wait(lock, [&] { return weight_ == 0 || weight_ + weight <= most_; });
  waiting_.emplace_back(std::move(task), weight);
  weight_ += weight;
  lock.unlock();
  posted_.notify_one();
}

void TBackgroundWork::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return waiting_.empty() && running_ == 0; });
}

void TBackgroundWork::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    posted_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
    if (waiting_.empty()) return;  // ending, and nothing left to run
    auto [task, weight] = std::move(waiting_.front());
    waiting_.pop_front();
    ++running_;
    lock.unlock();
    task();
    task = nullptr;  // what it holds goes before it counts as done
    lock.lock();
    --running_;
    weight_ -= weight;
    done_.notify_all();
  }
}
