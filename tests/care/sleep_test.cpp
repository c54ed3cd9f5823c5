// Sleep: the lullaby, the bar running down and the gains by share or bonus.
#include "tests/support/timed_fixture.h"

using namespace nbtest;

namespace {
class Sleep : public TimedTest {};
} // namespace

TEST_F(Sleep, GainsFollowTheShareOfTheBarAndTheBonusOnceItRanOut) {
  // Gains to health, happiness and energy.
  struct Case { int ticks; double level; double salute, felicita, energia; bool barGone; } cases[] = {
      {0, 50, 0, 0, 0, false},
      {100, 50, 16, 12, 8, false},              // perc 40
      {248, 50, 39.68, 29.76, 19.84, false},    // perc 99.2
      {249, 50, 40, 30, 40, true},              // the bar ran out: 40, 30 and 40
      {249, 90, 40, 30, 40, true},              // capped at 100
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ticks) + " ticks from " + std::to_string(c.level));
    host.reset();
    launchWith([&](Record& r) {
      r.levelSalute = r.levelFelicita = r.levelEnerigia = c.level;
      r.levelFame = 33;
    });
    // The start's decay has lowered the levels a little.
    const double s0 = app().levelSalute, f0 = app().levelFelicita, e0 = app().levelEnerigia, hunger = app().levelFame;
    const double salute = std::min(100.0, s0 + c.salute), felicita = std::min(100.0, f0 + c.felicita),
                 energia = std::min(100.0, e0 + c.energia);
    enter("scena_dorme");
    EXPECT_EQ(countLines("RIMOSSA SCENA MENU"), 1);
    EXPECT_EQ(sounding("music/carillon.mp3"), 1);
    EXPECT_FLOAT_EQ(eng().audio().getVolume(2), 0.6f);
    ms(300.0 * c.ticks + 10);
    EXPECT_EQ(sleep().sleepBar == nullptr, c.barGone);
    if (!c.barGone) {
      EXPECT_FLOAT_EQ(sleep().barra->width, 500 - 2 * c.ticks);
    } else {
      EXPECT_FALSE(eng().find("barra"));
    }
    back();
    EXPECT_EQ(scene(), "menu");
    EXPECT_NEAR(app().levelSalute, salute, 1e-9);
    EXPECT_NEAR(app().levelFelicita, felicita, 1e-9);
    EXPECT_NEAR(app().levelEnerigia, energia, 1e-9);
    EXPECT_DOUBLE_EQ(app().levelFame, hunger);
    if (c.level == 90) {
      EXPECT_EQ(salute + felicita + energia, 300);
    }
    auto r = saved();
    EXPECT_NEAR(r["levelSalute"].get<double>(), salute, 1e-9);
    EXPECT_NEAR(r["levelEnerigia"].get<double>(), energia, 1e-9);
    for (const char* t : {"timeSalute", "timeFelicita", "timeEnerigia"}) EXPECT_EQ(r[t].get<int64_t>(), nowSec()) << t;
    EXPECT_EQ(r["timeFame"].get<int64_t>(), (int64_t)kEpoch);
    // The lullaby stopped with the scene; the home music is back.
    EXPECT_EQ(sounding("music/carillon.mp3"), 0);
    EXPECT_EQ(sounding("music/music_home02.mp3"), 1);
  }
}

TEST_F(Sleep, ASuspendEndsTheSleepLikeTheBackKeyOnce) {
  launchWith(halfLevels);
  const double s0 = app().levelSalute, f0 = app().levelFelicita, e0 = app().levelEnerigia;
  enter("scena_dorme");
  ms(300.0 * 100 + 10);
  eng().touch(Phase::Began, 1, 80, 60); // a back press arriving with the suspend
  host->suspend();
  EXPECT_EQ(countLines("applicationSuspend dal DORMIRE"), 1);
  EXPECT_EQ(scene(), "menu");
  frame();
  eng().touch(Phase::Ended, 1, 80, 60);
  frame();
  EXPECT_EQ(scene(), "menu");
  EXPECT_NEAR(app().levelSalute, s0 + 16, 1e-9);
  EXPECT_NEAR(app().levelFelicita, f0 + 12, 1e-9);
  EXPECT_NEAR(app().levelEnerigia, e0 + 8, 1e-9);
  EXPECT_NEAR(saved()["levelSalute"].get<double>(), s0 + 16, 1e-9);
  host->resume();
  frame();
  EXPECT_EQ(scene(), "menu");
  // Later suspends reach the home scene's handler, not a sleeping one.
  host->suspend();
  EXPECT_EQ(countLines("applicationSuspend dal DORMIRE"), 1);
  EXPECT_EQ(countLines("applicationSuspend dal Menu"), 1);
  host->resume();
}
