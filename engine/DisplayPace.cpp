/*
 * Rations drawing by timing each step against the last due one.
 */
#include "engine/DisplayPace.h"

bool TDisplayPace::Due() {
  const Clock::time_point now = now_();
  if (started_ && now - last_ < kFrame) return false;
  started_ = true;
  last_ = now;
  return true;
}
