/*
 * Turns a need's level and the seconds since its last care into a reduced level. decayTable picks
 * the fixed table for the need, and decayLevel scans it from the longest threshold down. Nothing
 * is stored here: the caller keeps the result.
 */
#include "core/decay.h"

namespace nb {

namespace {
constexpr int64_t kHour = 3600, kDay = 86400;

DecayStep zero(int64_t over) { return {over, 0, true}; }
DecayStep minus(int64_t over, double amount) { return {over, amount, false}; }
} // namespace

// The tables are built once and live until the program ends, so the returned reference stays
// valid.
const DecayTable& decayTable(Need need) {
  // Hunger has no step between one hour and two days other than -5, and
  // happiness none at three days.
  static const DecayTable fame{
      {zero(4 * kDay), minus(3 * kDay, 50), minus(2 * kDay, 30), minus(kHour, 5)}, 3.5};
  static const DecayTable felicita{
      {zero(7 * kDay), minus(6 * kDay, 70), minus(5 * kDay, 60), minus(4 * kDay, 50), minus(2 * kDay, 35),
       minus(kDay, 20), minus(kHour, 5)},
      2};
  static const DecayTable enerigia{
      {zero(7 * kDay), minus(6 * kDay, 70), minus(5 * kDay, 60), minus(4 * kDay, 55), minus(3 * kDay, 45),
       minus(2 * kDay, 35), minus(kDay, 20), minus(kHour, 5)},
      2};
  static const DecayTable salute{
      {zero(10 * kDay), minus(8 * kDay, 70), minus(7 * kDay, 60), minus(6 * kDay, 50), minus(5 * kDay, 40),
       minus(4 * kDay, 35), minus(3 * kDay, 30), minus(2 * kDay, 20), minus(kDay, 10), minus(kHour, 5)},
      2};
  switch (need) {
  case Need::Fame: return fame;
  case Need::Felicita: return felicita;
  case Need::Enerigia: return enerigia;
  case Need::Salute: break;
  }
  return salute;
}

double decayLevel(Need need, double level, int64_t elapsed) {
  const DecayTable& t = decayTable(need);
  double out = level - t.otherwise;
  for (const DecayStep& s : t.steps) {
    // At exactly three days Fame misses the 3 day row and takes the 2 day one: 40 becomes 10,
    // while 20 gives -10, which the return raises to 0.
    if (elapsed > s.over) {
      out = s.toZero ? 0.0 : level - s.amount;
      break;
    }
  }
  return out < 0 ? 0.0 : out;
}

} // namespace nb
