#pragma once
#include <atomic>
#include <cstddef>
#include <functional>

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
