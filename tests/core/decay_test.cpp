// The need levels fall with the time since their stamps.
#include "tests/support/core_helpers.h"

using nbtest::CoreFixture;

namespace {
constexpr int64_t kHour = 3600, kDay = 86400;

struct Row {
  const char* what;
  int64_t elapsed;
  double level;                            // all four levels before
  double fame, felicita, enerigia, salute; // after one run
};

const Row kRows[] = {
    {"a few seconds", 30, 100, 96.5, 98, 98, 98},
    {"exactly one hour", kHour, 100, 96.5, 98, 98, 98},
    {"one hour and a second", kHour + 1, 100, 95, 95, 95, 95},
    {"one day and a second", kDay + 1, 100, 95, 80, 80, 90},
    {"two days and a second", 2 * kDay + 1, 100, 70, 65, 65, 80},
    {"three days and a second", 3 * kDay + 1, 100, 50, 65, 55, 70},
    {"four days and a second", 4 * kDay + 1, 100, 0, 50, 45, 65},
    {"exactly seven days", 7 * kDay, 100, 0, 30, 30, 50},
    {"seven days and a second", 7 * kDay + 1, 100, 0, 0, 0, 40},
    {"eight days and a second", 8 * kDay + 1, 100, 0, 0, 0, 30},
    {"exactly ten days", 10 * kDay, 100, 0, 0, 0, 30},
    {"ten days and a second", 10 * kDay + 1, 100, 0, 0, 0, 0},
    {"clock set back", -5 * kDay, 100, 96.5, 98, 98, 98},
    {"a level of 1", 10, 1, 0, 0, 0, 0},
    {"one day on level 15", kDay + 1, 15, 10, 0, 0, 5},
};

} // namespace

TEST(Decay, Tables) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    EXPECT_DOUBLE_EQ(nb::decayLevel(nb::Need::Fame, r.level, r.elapsed), r.fame);
    EXPECT_DOUBLE_EQ(nb::decayLevel(nb::Need::Felicita, r.level, r.elapsed), r.felicita);
    EXPECT_DOUBLE_EQ(nb::decayLevel(nb::Need::Enerigia, r.level, r.elapsed), r.enerigia);
    EXPECT_DOUBLE_EQ(nb::decayLevel(nb::Need::Salute, r.level, r.elapsed), r.salute);
  }
}

// The operations work on the record's stamps and levels, update record and
// mirror together, and leave the stamps alone.
TEST_F(CoreFixture, ChecksUpdateRecordAndMirrorAndSaveEach) {
  auto a = launch();
  const int64_t t0 = a->now();
  a->myTable.timeFame = t0 - (2 * kDay + 1);
  a->myTable.timeFelicita = t0 - 10;
  a->myTable.timeEnerigia = t0 - (4 * kDay + 1);
  a->myTable.timeSalute = t0 - (10 * kDay + 1);
  a->myTable.levelSalute = 50; // mirror still says 100: the record is what decays
  writes = 0;
  a->checkFame();
  EXPECT_EQ(writes, 1);
  a->checkFelicita();
  a->checkEnerigia();
  a->checkSalute();
  EXPECT_EQ(writes, 4);
  EXPECT_EQ(a->levelFame, 70);
  EXPECT_EQ(a->levelFelicita, 98);
  EXPECT_EQ(a->levelEnerigia, 45);
  EXPECT_EQ(a->levelSalute, 0);
  EXPECT_EQ(a->myTable.levelFame, 70);
  EXPECT_EQ(a->myTable.levelEnerigia, 45);
  EXPECT_EQ(a->myTable.timeFame, t0 - (2 * kDay + 1));
  auto file = fileJson();
  EXPECT_EQ(file["levelFame"], 70);
  EXPECT_EQ(file["levelEnerigia"], 45);
  EXPECT_EQ(file["timeEnerigia"], t0 - (4 * kDay + 1));
}

// Every resume lowers again, by the row the growing elapsed time falls in,
// and saves four times.
TEST_F(CoreFixture, RepeatedResumesLowerAgain) {
  auto a = launch();
  a->systemEvents.dispatch("applicationStart");
  // Five openings within the first hour after a fruit set all four stamps.
  const int64_t fed = a->now();
  a->myTable.timeFame = a->myTable.timeFelicita = a->myTable.timeEnerigia = a->myTable.timeSalute = fed;
  a->myTable.levelFame = a->myTable.levelFelicita = a->myTable.levelEnerigia = a->myTable.levelSalute = 100;
  for (int i = 0; i < 5; ++i) {
    a->systemEvents.dispatch("applicationSuspend");
    plat.clock += 60;
    writes = 0;
    a->systemEvents.dispatch("applicationResume");
    EXPECT_EQ(writes, 4);
  }
  EXPECT_DOUBLE_EQ(a->levelFame, 100 - 17.5);
  EXPECT_DOUBLE_EQ(a->levelFelicita, 90);
  EXPECT_DOUBLE_EQ(a->levelEnerigia, 90);
  EXPECT_DOUBLE_EQ(a->levelSalute, 90);

  // Three openings on the third day after the last care.
  a->myTable.levelFame = 100;
  a->myTable.timeFame = a->now() - (2 * kDay + 100);
  for (int i = 0; i < 3; ++i) a->systemEvents.dispatch("applicationResume");
  EXPECT_DOUBLE_EQ(a->levelFame, 10);
  EXPECT_EQ(fileJson()["levelFame"], 10);
}
