#pragma once
#include <chrono>
#include <functional>

// Drawing at the display's pace: a run reports many steps a frame, and
// drawing or pumping each one costs the run more than the step. Due says
// whether a frame has passed since it last said so; the first step of all is
// always due. A step that is not due leaves its value for a later one, so
// whoever asks keeps the latest value and draws it when due, and once more
// at the end.
class TDisplayPace {
 public:
  using Clock = std::chrono::steady_clock;
  // About one frame of a 60 Hz display.
  static constexpr Clock::duration kFrame = std::chrono::milliseconds(16);

  explicit TDisplayPace(std::function<Clock::time_point()> Now = Clock::now) : now_(std::move(Now)) {}

  bool Due();

 private:
  std::function<Clock::time_point()> now_;
  bool started_ = false;
  Clock::time_point last_{};
};
