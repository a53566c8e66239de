#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/WorkShare.h"

namespace {

using namespace std::chrono_literals;

// A gate that tasks wait at until the test opens it.
class Gate {
 public:
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

TEST(BackgroundWork, EveryTaskRunsAndWaitReturnsWhenAllHaveRun) {
  std::atomic<int> ran{0};
  TBackgroundWork work(3, 1000);
  for (int i = 0; i < 500; ++i) work.Post([&] { ++ran; }, 1);
  work.Wait();
  EXPECT_EQ(ran, 500);
  work.Post([&] { ++ran; }, 1);
  work.Wait();
  EXPECT_EQ(ran, 501);
}

// A caller faster than the tasks is held back once what waits weighs the
// bound, and a task heavier than the bound still runs, alone.
TEST(BackgroundWork, PostWaitsWhileTheTasksNotDoneWeighTheBound) {
  Gate gate;
  std::atomic<int> ran{0};
  TBackgroundWork work(2, 10);
  work.Post([&] { gate.Pass(), ++ran; }, 6);
  work.Post([&] { gate.Pass(), ++ran; }, 4);
  std::atomic<bool> third_posted{false};
  std::thread poster([&] {
    work.Post([&] { ++ran; }, 25);
    third_posted = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(third_posted);  // 6 + 4 weigh the bound already
  gate.Open();
  poster.join();
  work.Wait();
  EXPECT_EQ(ran, 3);
}

TEST(BackgroundWork, TheEndRunsWhatWasPosted) {
  std::atomic<int> ran{0};
  {
    TBackgroundWork work(1, 100);
    for (int i = 0; i < 50; ++i) work.Post([&] { std::this_thread::sleep_for(1ms), ++ran; }, 1);
  }
  EXPECT_EQ(ran, 50);
}

}  // namespace
