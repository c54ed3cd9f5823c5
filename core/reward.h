// The arithmetic of a reward, kept free of the engine so that the scenes'
// rules and their tests read the same numbers as AppCore::reward.
#pragma once
#include <algorithm>

#include "core/decay.h"

namespace nb {

// A need level after a gain: always within 0..100; a gain below 0 counts as 0.
inline double raiseLevel(double level, double gain) { return std::clamp(level + std::max(0.0, gain), 0.0, 100.0); }

// One need's part of a reward.
struct Gain {
  Need need;
  double amount;
};

} // namespace nb
