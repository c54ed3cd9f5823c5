// Rules shared by the two 30-second games (the race and the toilet roll):
// the clock and the rewards on leaving (the level bounds are raiseLevel's).
// Kept free of the engine so the scenes and their tests read the same
// arithmetic.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>

#include "core/reward.h"

namespace nb {

// Seconds left of a game of `levelTime` seconds started at `startTime`,
// read at `now` (whole seconds of the wall clock). A late frame or a clock
// moved forward can skip past zero and a clock set back can make the time
// run negative: the result always lies in 0..levelTime.
inline int secondsLeft(int levelTime, int64_t startTime, int64_t now) {
  int64_t left = (int64_t)levelTime - (now - startTime);
  return (int)std::clamp<int64_t>(left, 0, levelTime);
}

// The clock display: two digits below ten ("09" … "00").
inline std::string twoDigits(int s) {
  return s < 10 ? "0" + std::to_string(std::max(s, 0)) : std::to_string(s);
}

// What leaving a game adds to each of its two levels: 40 after a finished
// game with a new record, 20 after one without, and 20 × elapsed / 30 for
// an unfinished one. Never below 0.
inline double gameReward(bool over, bool record, int secondi, int levelTime = 30) {
  if (over) return record ? 40 : 20;
  double elapsed = levelTime - std::clamp(secondi, 0, levelTime);
  return std::max(0.0, 20.0 * elapsed / levelTime);
}

} // namespace nb
