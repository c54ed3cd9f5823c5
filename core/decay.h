// How the four need levels fall with the time since the care that last
// refreshed them. Each need has a table of steps; the first row whose
// threshold the elapsed time is strictly greater than applies, the last row
// takes everything else (an elapsed time of exactly one hour, a negative one
// when the clock was set back). A level never goes below 0; decay never
// moves a time stamp, so every start and resume subtracts again.
#pragma once
#include <cstdint>
#include <vector>

namespace nb {

enum class Need { Fame, Felicita, Enerigia, Salute };

// One row: when the elapsed seconds are greater than `over`, subtract
// `amount`, or set the level to 0 when `toZero`.
struct DecayStep {
  int64_t over = 0; // seconds
  double amount = 0;
  bool toZero = false;
};

struct DecayTable {
  std::vector<DecayStep> steps; // strictly greater-than, largest threshold first
  double otherwise = 0;         // subtracted when no row applies
};

const DecayTable& decayTable(Need need);

// The level after one decay run, `elapsed` seconds after its time stamp.
double decayLevel(Need need, double level, int64_t elapsed);

} // namespace nb
