// The two timed games' clock and rewards at their edges.
#include <gtest/gtest.h>

#include "games/race_rules.h"
#include "games/roll.h"

using namespace nb;

// Time left is 30 minus the seconds since 1000, held between 0 and 30: 1015 leaves 15, 5000 gives
// 0 instead of a negative number, and 999 gives 30, not 31.
TEST(TimedRules, SecondsLeftStayWithinTheGameWhateverTheClockDid) {
  struct Case { int64_t now; int left; } cases[] = {
      {1000, 30}, {1015, 15}, {1030, 0}, {1031, 0}, {5000, 0}, // late frames and a clock moved on
      {999, 30},  {-50000, 30},                                // a clock set back
  };
  for (const Case& c : cases) EXPECT_EQ(secondsLeft(30, 1000, c.now), c.left) << c.now;
  EXPECT_EQ(twoDigits(9), "09");
  EXPECT_EQ(twoDigits(0), "00");
  EXPECT_EQ(twoDigits(30), "30");
}

TEST(TimedRules, RewardsAreNeverNegativeAndLevelsStayWithinBounds) {
  // A finished game pays 20, or 40 with a record. An unfinished one pays by time run, so 15
  // seconds left give 10; 45 and -5 lie outside the clock and must stay at 0 and 20.
  struct Case { bool over, record; int secondi; double gain; } cases[] = {
      {true, true, 0, 40}, {true, false, 0, 20}, {false, false, 30, 0}, {false, false, 15, 10},
      {false, false, 0, 20}, {false, false, 45, 0}, {false, false, -5, 20},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(gameReward(c.over, c.record, c.secondi), c.gain) << c.secondi;
  // 90 + 40 stops at 100, a negative gain takes nothing away, and a level already below 0 comes
  // back to 0.
  EXPECT_DOUBLE_EQ(raiseLevel(90, 40), 100);
  EXPECT_DOUBLE_EQ(raiseLevel(50, -10), 50);
  EXPECT_DOUBLE_EQ(raiseLevel(-3, 0), 0);
  EXPECT_DOUBLE_EQ(raiseLevel(48, 10), 58);
}

TEST(TimedRules, RollSpeedsStagesAndMetres) {
  // Speeds are in points a millisecond, and a limit belongs to the faster sequence: 4.49 is still
  // the first, 4.5 the second.
  struct Speed { double v; const char* seq; } speeds[] = {
      {0.5, "run_cartaFast_1"}, {4.49, "run_cartaFast_1"}, {4.5, "run_cartaFast_2"}, {6.5, "run_cartaFast_3"},
      {9.49, "run_cartaFast_3"}, {9.5, "run_cartaFast_4"}, {600, "run_cartaFast_4"}};
  for (const Speed& s : speeds) EXPECT_EQ(rollFlingSequence(s.v), s.seq) << s.v;
  // Each stage changes only inside its range; nothing between 300 and 350.
  struct Stage { int stage, r; bool changes; } stages[] = {
      {1, 20, false}, {1, 21, true}, {2, 71, true}, {3, 151, true}, {4, 201, true}, {5, 251, true},
      {6, 300, false}, {6, 340, false}, {6, 351, true}, {7, 371, true}, {8, 401, true}, {8, 400, false}, {9, 900, false}};
  for (const Stage& s : stages) EXPECT_EQ(rollStageChanges(s.stage, s.r), s.changes) << s.stage << " at " << s.r;
  // Whole metres drop the point: 130 tenths read "13", 125 read "12.5".
  struct Text { int tenths; const char* shown; } texts[] = {{0, "0"}, {1, "0.1"}, {3, "0.3"}, {125, "12.5"}, {130, "13"}};
  for (const Text& t : texts) EXPECT_EQ(rollMetresText(t.tenths), t.shown);
}
