// The pace at which a run's steps are drawn, on a clock the test moves.
#include "engine/DisplayPace.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Clock = TDisplayPace::Clock;
using std::chrono::milliseconds;

struct Case {
  const char* what;
  std::vector<int> steps_ms;  // when each step asks
  std::vector<bool> due;
};

TEST(DisplayPace, DrawsTheFirstStepThenOneAFrame) {
  const Case cases[] = {
      {"the first step, at any time", {1000}, {true}},
      {"steps within a frame wait", {0, 1, 15, 16}, {true, false, false, true}},
      // A frame counts from the last step drawn, not from the last one asked.
      {"a steady stream", {0, 10, 20, 30, 40, 50}, {true, false, true, false, true, false}},
      {"a slow step after a pause is drawn at once", {0, 5, 3000, 3001}, {true, false, true, false}},
  };
  for (const Case& c : cases) {
    Clock::time_point now{};
    TDisplayPace pace([&] { return now; });
    std::vector<bool> due;
    for (int ms : c.steps_ms) {
      now = Clock::time_point(milliseconds(ms));
      due.push_back(pace.Due());
    }
    EXPECT_EQ(due, c.due) << c.what;
  }
}

}  // namespace
