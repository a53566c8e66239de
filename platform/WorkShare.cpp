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
